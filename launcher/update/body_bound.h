// A body is never longer than the file it brings. A server (or whatever stands
// in its place) that sends more than the listed size would otherwise have it
// written to disk until the request's time-out; the download ends instead at
// the first byte past the bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

namespace lumo {

// The bound of the launcher's own build when the version document gives no
// size for it: many times any build, far short of what fills a disk.
inline constexpr std::int64_t kBuildBodyBound = std::int64_t{256} << 20;

// Whether n more bytes after held still fit within bound; the error to end the
// download with when they do not: "ответ длиннее файла: больше N байт".
Status checkBodyBound(std::int64_t held, std::size_t n, std::int64_t bound);

}  // namespace lumo
