#include "update/sha256.h"

#include <cstring>
#include <utility>

#include "base/text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define LUMO_SHA_X86 1
#endif

namespace lumo {

namespace {

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t loadBig(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

inline std::uint32_t bigSigma0(std::uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t bigSigma1(std::uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }

// Round t of the compression. The eight working words stay in place and the
// roles rotate over them: in round t, `a` is v[-t mod 8], so the new `a` goes
// where `h` was and the new `e` where `d` was, and no word moves. wk is the
// message word already added to the round constant.
template <int t>
[[gnu::always_inline]] inline void oneRound(std::uint32_t (&v)[8], std::uint32_t wk) {
  const std::uint32_t a = v[(8 - t % 8) % 8], b = v[(9 - t % 8) % 8], c = v[(10 - t % 8) % 8];
  std::uint32_t& d = v[(11 - t % 8) % 8];
  const std::uint32_t e = v[(12 - t % 8) % 8], f = v[(13 - t % 8) % 8], g = v[(14 - t % 8) % 8];
  std::uint32_t& h = v[(15 - t % 8) % 8];
  // Ch's two halves share no bits, so they add like they xor, and the adds can
  // run in any order.
  const std::uint32_t t1 = h + wk + bigSigma1(e) + (e & f) + (~e & g);
  // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)); the next round's b ^ c is this a ^ b.
  const std::uint32_t t2 = bigSigma0(a) + (b ^ ((a ^ b) & (b ^ c)));
  d += t1;
  h = t1 + t2;
}

// Rounds first .. first + n - 1, with their message words in wk[first ...].
template <int first, int... i>
[[gnu::always_inline]] inline void rounds(std::uint32_t (&v)[8], const std::uint32_t* wk,
                                          std::integer_sequence<int, i...>) {
  (oneRound<first + i>(v, wk[first + i]), ...);
}
template <int first, int n>
[[gnu::always_inline]] inline void rounds(std::uint32_t (&v)[8], const std::uint32_t* wk) {
  rounds<first>(v, wk, std::make_integer_sequence<int, n>{});
}

inline void addInto(std::uint32_t* state, const std::uint32_t (&v)[8]) {
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

void compressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
  std::uint32_t w[64];
  for (; count > 0; --count, data += 64) {
    for (int t = 0; t < 16; ++t) w[t] = loadBig(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    for (int t = 0; t < 64; ++t) w[t] += kRound[t];
    std::uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int t = 0; t < 64; t += 8) rounds<0, 8>(v, w + t);
    addInto(state, v);
  }
}

#ifdef LUMO_SHA_X86
// The SHA instructions keep the state as two vectors, ABEF and CDGH; each
// sha256rnds2 does two rounds, so one group of four message words takes two.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(std::uint32_t* state,
                                                               const std::uint8_t* data,
                                                               std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i cdgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);            // CDAB
  cdgh = _mm_shuffle_epi32(cdgh, 0x1B);          // EFGH
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);  // ABEF
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);       // CDGH

  for (; count > 0; --count, data += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i m[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i& cur = m[g & 3];
      if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                               byteSwap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        __m128i x = _mm_sha256msg1_epu32(m[g & 3], m[(g + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4));
        cur = _mm_sha256msg2_epu32(x, m[(g + 3) & 3]);
      }
      __m128i msg =
          _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  tmp = _mm_shuffle_epi32(abef, 0x1B);      // FEBA
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);     // DCHG
  abef = _mm_blend_epi16(tmp, cdgh, 0xF0);  // DCBA
  cdgh = _mm_alignr_epi8(cdgh, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abef);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), cdgh);
}

// The message schedule in 128-bit vectors, four words at a time, sixteen
// rounds ahead of the rounds, which stay scalar and take W[t] + K[t] from a
// small table (kept in vector registers where the compiler can). Compiled
// twice: for SSSE3, and for AVX with BMI1/BMI2, whose three-operand rotates
// and and-not are most of a round. Never wider than 128 bits: MinGW-w64's GCC
// does not align 32-byte stack slots on Win64 (GCC bug 54412).
#define LUMO_SHA_VECTOR_TARGET __attribute__((target("ssse3")))

// The low 32 bits of each 64-bit lane of y, if both halves of a lane hold the
// same word w, come out as s1(w) = ror17(w) ^ ror19(w) ^ (w >> 10).
[[gnu::always_inline]] inline LUMO_SHA_VECTOR_TARGET __m128i smallSigma1OfPairs(__m128i y) {
  return _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(y, 17), _mm_srli_epi64(y, 19)),
                       _mm_srli_epi32(y, 10));
}

// W[t .. t+3] from x0..x3 = W[t-16 .. t-1]:
//   W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16].
// The last two words need s1 of the first two, so s1 runs twice on two words.
[[gnu::always_inline]] inline LUMO_SHA_VECTOR_TARGET __m128i nextFourWords(__m128i x0, __m128i x1,
                                                                           __m128i x2, __m128i x3) {
  const __m128i w15 = _mm_alignr_epi8(x1, x0, 4);  // W[t-15 .. t-12]
  const __m128i w7 = _mm_alignr_epi8(x3, x2, 4);   // W[t-7 .. t-4]
  // s0(x) = ror7(x) ^ ror18(x) ^ (x >> 3), the rotations made of shifts.
  __m128i right = _mm_srli_epi32(w15, 7);
  __m128i s0 = _mm_xor_si128(_mm_srli_epi32(w15, 3), right);
  right = _mm_srli_epi32(right, 11);
  __m128i left = _mm_slli_epi32(w15, 14);
  s0 = _mm_xor_si128(_mm_xor_si128(s0, right), left);
  left = _mm_slli_epi32(left, 11);
  s0 = _mm_xor_si128(s0, left);
  __m128i sum = _mm_add_epi32(_mm_add_epi32(x0, w7), s0);
  // Each word of a pair doubled into a 64-bit lane; the shuffles after s1 pick
  // the low halves into the lanes wanted and zero the other two.
  const __m128i toLow = _mm_set_epi64x(-1, 0x0b0a090803020100LL);
  const __m128i toHigh = _mm_set_epi64x(0x0b0a090803020100LL, -1);
  sum =
      _mm_add_epi32(sum, _mm_shuffle_epi8(smallSigma1OfPairs(_mm_shuffle_epi32(x3, 0xFA)), toLow));
  sum = _mm_add_epi32(sum,
                      _mm_shuffle_epi8(smallSigma1OfPairs(_mm_shuffle_epi32(sum, 0x50)), toHigh));
  return sum;
}

[[gnu::always_inline]] inline LUMO_SHA_VECTOR_TARGET void storeWithConstants(std::uint32_t* wk,
                                                                             int t, __m128i words) {
  _mm_store_si128(
      reinterpret_cast<__m128i*>(wk + t),
      _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + t))));
}

// Rounds 4g .. 4g+3 while the schedule makes the words of group g + 4 (which
// the rounds reach sixteen rounds later) in x[g % 4], the oldest group's slot.
template <int... g>
[[gnu::always_inline]] inline LUMO_SHA_VECTOR_TARGET void scheduleWhileRounds(
    __m128i (&x)[4], std::uint32_t (&v)[8], std::uint32_t* wk, std::integer_sequence<int, g...>) {
  ((x[g % 4] = nextFourWords(x[g % 4], x[(g + 1) % 4], x[(g + 2) % 4], x[(g + 3) % 4]),
    storeWithConstants(wk, 4 * (g + 4), x[g % 4]), rounds<4 * g, 4>(v, wk)),
   ...);
}

[[gnu::always_inline]] inline LUMO_SHA_VECTOR_TARGET void compressVector(std::uint32_t* state,
                                                                         const std::uint8_t* data,
                                                                         std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  alignas(16) std::uint32_t wk[64];
  std::uint32_t v[8];
  std::memcpy(v, state, sizeof v);
  for (; count > 0; --count, data += 64) {
    __m128i x[4];
    for (int g = 0; g < 4; ++g) {
      x[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                              byteSwap);
      storeWithConstants(wk, 4 * g, x[g]);
    }
    scheduleWhileRounds(x, v, wk, std::make_integer_sequence<int, 12>{});
    rounds<48, 16>(v, wk);
    addInto(state, v);
    std::memcpy(v, state, sizeof v);
  }
}

LUMO_SHA_VECTOR_TARGET void compressSsse3(std::uint32_t* state, const std::uint8_t* data,
                                          std::size_t count) {
  compressVector(state, data, count);
}
#undef LUMO_SHA_VECTOR_TARGET

__attribute__((target("avx,bmi,bmi2"))) void compressAvx(std::uint32_t* state,
                                                         const std::uint8_t* data,
                                                         std::size_t count) {
  compressVector(state, data, count);
}

struct CpuEngines {
  bool ssse3 = false, avx = false, shaNi = false;
};

// Extended control register 0: which register states the OS saves on a
// context switch. AVX needs both the SSE (bit 1) and the upper-YMM (bit 2)
// state, even when only 128-bit AVX instructions run.
std::uint64_t osSavedStates() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t(hi) << 32) | lo;
}

CpuEngines detectEngines() {
  CpuEngines found;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return found;
  found.ssse3 = c & (1u << 9);
  const bool sse41 = c & (1u << 19), osxsave = c & (1u << 27), avx = c & (1u << 28);
  const bool avxSaved = osxsave && avx && (osSavedStates() & 6) == 6;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return found;
  const bool bmi1 = b & (1u << 3), bmi2 = b & (1u << 8), sha = b & (1u << 29);
  found.avx = avxSaved && bmi1 && bmi2;
  found.shaNi = found.ssse3 && sse41 && sha;
  return found;
}

const CpuEngines& cpuEngines() {
  static const CpuEngines found = detectEngines();
  return found;
}
#endif

}  // namespace

bool Sha256::runs(Engine engine) {
  switch (engine) {
    case Engine::best:
    case Engine::portable: return true;
#ifdef LUMO_SHA_X86
    case Engine::ssse3: return cpuEngines().ssse3;
    case Engine::avx: return cpuEngines().avx;
    case Engine::shaNi: return cpuEngines().shaNi;
#else
    default: return false;
#endif
  }
  return false;
}

Sha256::Engine Sha256::bestEngine() {
  for (Engine e : {Engine::shaNi, Engine::avx, Engine::ssse3})
    if (runs(e)) return e;
  return Engine::portable;
}

Sha256::Sha256(Engine engine) {
  if (engine == Engine::best) engine = bestEngine();
  if (!runs(engine)) engine = Engine::portable;
  switch (engine) {
#ifdef LUMO_SHA_X86
    case Engine::ssse3: compress_ = compressSsse3; break;
    case Engine::avx: compress_ = compressAvx; break;
    case Engine::shaNi: compress_ = compressShaNi; break;
#endif
    default: compress_ = compressPortable;
  }
  reset();
}

void Sha256::reset() {
  std::memcpy(state_, kInitial, sizeof state_);
  buffered_ = 0;
  total_ = 0;
}

void Sha256::update(const void* data, std::size_t n) {
  auto p = static_cast<const std::uint8_t*>(data);
  total_ += n;
  if (buffered_ > 0) {
    const std::size_t take = n < 64 - buffered_ ? n : 64 - buffered_;
    std::memcpy(buf_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < 64) return;
    compress_(state_, buf_, 1);
    buffered_ = 0;
  }
  if (n >= 64) {
    compress_(state_, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) {
    std::memcpy(buf_, p, n);
    buffered_ = n;
  }
}

Sha256::Digest Sha256::finish() {
  const std::uint64_t bits = total_ * 8;
  buf_[buffered_++] = 0x80;
  if (buffered_ > 56) {
    std::memset(buf_ + buffered_, 0, 64 - buffered_);
    compress_(state_, buf_, 1);
    buffered_ = 0;
  }
  std::memset(buf_ + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) buf_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  compress_(state_, buf_, 1);

  Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  reset();
  return out;
}

std::string toHex(const Sha256::Digest& digest) {
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : digest) {
    out += kLowerHexDigits[b >> 4];
    out += kLowerHexDigits[b & 0xF];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return toHex(h.finish());
}

}  // namespace lumo
