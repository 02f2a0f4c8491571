#include "update/range_reply.h"

namespace lumo {

bool sendableValidator(std::string_view validator) {
  for (unsigned char c : validator)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::optional<std::string> resumeValidator(const ReplyHeaders& headers) {
  if (!headers.contentEncoding.empty()) return std::nullopt;
  std::string_view v;
  if (!headers.etag.empty() && !headers.etag.starts_with("W/")) v = headers.etag;
  else if (!headers.lastModified.empty()) v = headers.lastModified;
  if (v.empty() || !sendableValidator(v)) return std::nullopt;
  return std::string(v);
}

RangeAnswer judgeRangeReply(int status, std::string_view contentRange, std::int64_t from,
                            std::int64_t size) {
  if (status == 200) return RangeAnswer::whole;
  if (status == 416) return RangeAnswer::startOver;
  if (status != 206) return RangeAnswer::refused;
  const auto range = parseContentRange(contentRange);
  if (range && range->first == from && range->complete == size && range->last == size - 1)
    return RangeAnswer::append;
  return RangeAnswer::startOver;
}

}  // namespace lumo
