#include "base/random.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/sysdll.h"
#include "base/text.h"

namespace lumo {

namespace {

// BCryptGenRandom, bound at run time from the system folder like every DLL
// outside the known list; with no algorithm handle and this flag it takes the
// system's preferred generator.
using GenRandom = LONG(WINAPI*)(void* algorithm, PUCHAR buffer, ULONG size, ULONG flags);
constexpr ULONG kSystemPreferredRng = 0x00000002;

}  // namespace

Result<std::string> randomHex(std::size_t bytes) {
  static const auto gen = systemFunction<GenRandom>(L"bcrypt.dll", "BCryptGenRandom");
  if (!gen) return Error("BCryptGenRandom недоступна");
  std::vector<std::uint8_t> buf(bytes);
  const LONG status = gen(nullptr, buf.data(), static_cast<ULONG>(buf.size()), kSystemPreferredRng);
  if (status < 0)
    return Error("BCryptGenRandom: NTSTATUS " + std::to_string(static_cast<std::uint32_t>(status)));
  return hexOf(buf);
}

Result<std::string> uniqueName(std::string_view prefix) {
  LUMO_ASSIGN_OR_RETURN(const std::string random, randomHex(16));
  return std::string(prefix) + random;
}

}  // namespace lumo
