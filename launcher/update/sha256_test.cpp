/*
 * Checks the hash engines against fixed digests and then against one another. The parameterized
 * suite takes one engine per run and feeds it whole inputs, the same inputs in pieces, and a
 * second message after finish. The last test draws new random data, takes the portable engine's
 * digest as the reference and holds the other engines, the default choice, sha256Hex and, where it
 * is linked, OpenSSL to it. A Sha256 built for an engine the CPU lacks quietly runs portable code,
 * so the tests ask runs() first.
 */
#include "update/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef LUMO_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace lumo {
namespace {

// The same bytes on every platform, so digests taken once with another tool
// can be embedded below.
std::string pseudoRandomBytes(std::size_t n) {
  // Words are written low byte first by shifts, so the host's byte order does not matter. The loop
  // can overshoot by up to 7 bytes, which the reserve allows for and the resize cuts off: n = 1
  // makes 8 bytes and keeps one.
  std::string out;
  out.reserve(n + 8);
  std::uint64_t x = 0x1234567887654321ULL;
  while (out.size() < n) {
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (int i = 0; i < 8; ++i) out += static_cast<char>(z >> (8 * i));
  }
  out.resize(n);
  return out;
}

// Feeds the bytes in pieces of random length, zero-length pieces included.
std::string digestInChunks(Sha256::Engine engine, std::string_view bytes, std::mt19937& rng,
                           std::size_t maxChunk) {
  Sha256 h(engine);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A draw of 0 leaves the position where it was and the loop draws again, so maxChunk must be
    // at least 1 or a non-empty input would never end.
    std::size_t n = std::uniform_int_distribution<std::size_t>(0, maxChunk)(rng);
    if (n > bytes.size() - at) n = bytes.size() - at;
    h.update(bytes.data() + at, n);
    at += n;
  }
  return toHex(h.finish());
}

// Every engine forced by name, so each is checked whatever `best` picks here.
constexpr Sha256::Engine kEngines[] = {Sha256::Engine::portable, Sha256::Engine::ssse3,
                                       Sha256::Engine::avx, Sha256::Engine::shaNi};

// These strings end up in the test names, where GoogleTest wants them unique and made of letters,
// digits or underscores.
std::string engineName(Sha256::Engine engine) {
  switch (engine) {
    case Sha256::Engine::portable: return "portable";
    case Sha256::Engine::ssse3: return "ssse3";
    case Sha256::Engine::avx: return "avx";
    case Sha256::Engine::shaNi: return "shaNi";
    case Sha256::Engine::best: break;
  }
  return "best";
}

class Sha256Engines : public ::testing::TestWithParam<Sha256::Engine> {
 protected:
  void SetUp() override {
    // Without the skip the constructor would fall back to portable, and the test would pass under
    // the name of an engine that never ran.
    if (!Sha256::runs(GetParam()))
      GTEST_SKIP() << "this CPU does not run " << engineName(GetParam());
  }
  std::string digest(std::string_view bytes) {
    Sha256 h(GetParam());
    h.update(bytes);
    return toHex(h.finish());
  }
};

// The lengths are 0, 3, 56, 112 and 1000000. At 56 the 0x80 byte makes 57, which leaves no room
// for the 8-byte length, so padding takes a second block. 1000000 is exactly 15625 blocks, so the
// padding gets a block of its own.
TEST_P(Sha256Engines, PublishedVectors) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(digest(c.input), c.hex) << "length " << c.input.size();
}

// Lengths around the padding boundaries (55/56, 63/64, 119/120) and several
// blocks; digests taken once with an independent implementation.
TEST_P(Sha256Engines, KnownDigestsOfPseudoRandomPrefixes) {
  // With 55 bytes the 0x80 byte and the length just fill one block; 56 need two, and 119 and 120
  // repeat this one block later. The embedded digests depend on the generator's exact output, so
  // changing it means taking them anew.
  const std::string bytes = pseudoRandomBytes(1 << 20);
  const struct {
    std::size_t n;
    const char* hex;
  } cases[] = {
      {1, "3e151409ace91cb3394fecd59e92b5dc42c0aad29993a1858f2f70a0866a539b"},
      {55, "796d4710fe397d7ae147488844609e4a528b34e2b7661a450009a3f59b2ae2cc"},
      {56, "e6105759d606171fa0f66307b31dedea0a797ff9afce7b0e18e1222bdeed6090"},
      {63, "0003d3bb6b3891711b82dc8ff23b33ba9a620f1e2651e957eb52aa9d3762d1ee"},
      {64, "384cb2c5b6a73ca17836b60252ba8414c1c0fa0764abb4370b48d8068657280e"},
      {65, "0b5401647a39e0b4f2964557411bdbdd7157ccd65563e6bb22c9db12f668a0a1"},
      {119, "30793ff78ee97cc5fc79fbf16e7b33a7601b97b24070bc494facb3add0951795"},
      {120, "420b6e470a884cabbce44d9a18c9995e696badee78d3086739d7e9e1023b5524"},
      {127, "f4e8c4359e3254d2034133a19358febf60d2437ae033ab03c57992354627141e"},
      {128, "e99f4f0eb8e911b6ae066cf84405f549017587e5884c601fce74a510eaf1925f"},
      {1000, "cf5b1fd30bfbcb7dbd0f1ebe41188c9afccbda3fa5d4203d80fd645e3fc278bc"},
      {4097, "0c8f0aec07a94116c40ed9dec8ea6b7aeafae7091a262e3f133b0252bc00be50"},
      {65539, "876973248aea479a5d5b0a34e9ab7c59759b259bc1504916638332e250f2b4cc"},
      {1 << 20, "50dadd2bf1b032a6be3137659a6bc0d461005b6e869476131dea972af621a30e"},
  };
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    std::string_view prefix(bytes.data(), c.n);
    EXPECT_EQ(digest(prefix), c.hex) << "length " << c.n;
    // Pieces of up to 150 bytes reach all the branches of update: with 10 bytes buffered, a piece
    // of 150 gives 54 to complete the block, 64 go straight from the input and 32 stay buffered.
    EXPECT_EQ(digestInChunks(GetParam(), prefix, rng, 150), c.hex) << "chunked, length " << c.n;
  }
}

// The 18 earlier bytes stay below one block, so a buffer count or total length that survived
// finish would change the digest of "abc".
TEST_P(Sha256Engines, FinishStartsOver) {
  Sha256 h(GetParam());
  h.update("some earlier bytes");
  (void)h.finish();
  h.update("abc");
  EXPECT_EQ(toHex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

INSTANTIATE_TEST_SUITE_P(, Sha256Engines, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return engineName(info.param); });

#ifdef LUMO_HAVE_OPENSSL
// Makes its own hex digits instead of calling toHex, so a mistake there would show up as a
// difference.
std::string opensslHex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += kHex[md[i] >> 4], out += kHex[md[i] & 0xF];
  return out;
}
#endif

// Random inputs of random lengths, split at random places: every engine this
// CPU runs agrees with the portable one and, where it is linked, with OpenSSL.
TEST(Sha256, EnginesAgreeOnRandomInputsInRandomChunks) {
  // The seed is new on each run, and the trace prints it with a failure so that it can be put here
  // to repeat the case.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    // The first 150 rounds stay within 300 bytes, where padding and buffering matter most; the
    // other 50 go up to 70000 for long runs of blocks.
    const std::size_t n =
        std::uniform_int_distribution<std::size_t>(0, round < 150 ? 300 : 70000)(rng);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // The + 1 keeps the bound valid for an empty input. The generator runs on between calls, so
    // the engines get different cuts of the same bytes, and the digest must not depend on them.
    const std::string portable = digestInChunks(Sha256::Engine::portable, bytes, rng, n / 3 + 1);
    for (Sha256::Engine engine : kEngines) {
      if (engine == Sha256::Engine::portable || !Sha256::runs(engine)) continue;
      EXPECT_EQ(digestInChunks(engine, bytes, rng, n / 3 + 1), portable)
          << engineName(engine) << ", length " << n;
    }
    EXPECT_EQ(digestInChunks(Sha256::Engine::best, bytes, rng, n / 3 + 1), portable)
        << "length " << n;
    EXPECT_EQ(sha256Hex(bytes), portable) << "length " << n;
#ifdef LUMO_HAVE_OPENSSL
    EXPECT_EQ(opensslHex(bytes), portable) << "length " << n;
#endif
  }
}

}  // namespace
}  // namespace lumo
