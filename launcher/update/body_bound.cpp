/*
 * Decides, before a piece of a body is written, whether the total would pass the bound.
 */
#include "update/body_bound.h"

#include "base/text.h"

namespace lumo {

Status checkBodyBound(std::int64_t held, std::size_t n, std::int64_t bound) {
  // Testing bound >= held first keeps the difference from being negative when it is cast to
  // unsigned, and no sum is formed that could overflow. With held 90 and bound 100, a piece of 10
  // fits and one of 11 fails.
  if (bound >= held && static_cast<std::uint64_t>(bound - held) >= n) return {};
  return Error(format("ответ длиннее файла: больше %d байт", static_cast<long long>(bound)));
}

}  // namespace lumo
