// When a cut download can be continued, and what a server's answer to the
// request for the rest means for the bytes kept. Pure decisions, tested
// natively; the download itself is in file_download.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_headers.h"

namespace lumo {

// The validator a later request for the rest is made conditional on
// ("If-Range"), so that a server whose file has changed sends the whole new
// one instead of a tail that belongs to another file: a strong ETag (not
// "W/..."), or else the Last-Modified date. None when the body comes encoded
// (its bytes are not the file's bytes, so no range of them continues the
// file), when there is neither, or when the value holds a control character
// (it is sent back in a header of its own).
std::optional<std::string> resumeValidator(const ReplyHeaders& headers);
// Whether a validator could be sent back: no control character in it.
bool sendableValidator(std::string_view validator);

// What to do with a reply to "Range: bytes=from-" for a file listed at size.
enum class RangeAnswer {
  // 206 with the rest of this very file: the kept bytes stay and the body
  // continues them.
  append,
  // 200: the server sends the whole file (it ignores ranges, or the file
  // changed); the kept bytes are dropped and the body taken from the start.
  whole,
  // 416, or a 206 for another start or another length: the kept bytes and
  // their validator are dropped, and the file is asked for once more plainly.
  startOver,
  // Any other status: the request fails as a plain one would.
  refused,
};
RangeAnswer judgeRangeReply(int status, std::string_view contentRange, std::int64_t from,
                            std::int64_t size);

}  // namespace lumo
