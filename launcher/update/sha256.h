// SHA-256 over a stream of bytes. The compression runs on the fastest engine
// the CPU has (found once per process): its SHA instructions, else vector code
// for the message schedule, else portable code; all give the same digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // best: the fastest engine this CPU runs, in the order shaNi, avx, ssse3,
  // portable. The others name one engine, for tests and measurements:
  //   portable  plain C++, always there;
  //   ssse3     the message schedule in SSSE3 vectors, the rounds scalar;
  //   avx       the same in AVX's 128-bit encoding with BMI1/BMI2, where the
  //             OS saves the AVX registers;
  //   shaNi     the SHA instructions (with SSE4.1 and SSSE3).
  // An engine this CPU does not run falls back to portable.
  enum class Engine { best, portable, ssse3, avx, shaNi };

  explicit Sha256(Engine engine = Engine::best);

  void update(const void* data, std::size_t n);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far; the object starts over afterwards.
  Digest finish();

  // Whether this CPU (and OS) runs the engine; true for best and portable.
  static bool runs(Engine engine);
  // The engine that best stands for.
  static Engine bestEngine();

 private:
  using Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
  void reset();

  Compress compress_;
  std::uint32_t state_[8];
  std::uint8_t buf_[64];
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

// 64 lower-case hexadecimal digits, two per byte, high half first.
std::string toHex(const Sha256::Digest& digest);

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace lumo
