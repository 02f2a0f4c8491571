// SHA-256 over a stream of bytes. The compression runs on the CPU's SHA
// instructions when it has them (chosen once per process) and on portable code
// otherwise; both give the same digests.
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

  // best: the fastest engine this CPU runs. portable: plain C++, always there.
  // shaNi: the SHA instructions, falling back to portable on a CPU without them.
  enum class Engine { best, portable, shaNi };

  explicit Sha256(Engine engine = Engine::best);

  void update(const void* data, std::size_t n);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far; the object starts over afterwards.
  Digest finish();

  // Whether this CPU has the SHA instructions (with SSE4.1 and SSSE3).
  static bool hasShaNi();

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
