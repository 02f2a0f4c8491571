/*
 * Turns the raw status and length texts of a reply into checked values, and judges at the end of a
 * body whether it came whole. The -1 that announcedLength gives for an unknown length makes
 * checkBodyComplete pass.
 */
#include "net/http_headers.h"

#include "base/text.h"

namespace lumo {

Result<ReplyStatus> parseStatus(std::string_view code, std::string_view reason) {
  ReplyStatus status;
  for (char c : code) {
    if (c < '0' || c > '9' || status.code > 99999) return Error("неверный ответ сервера");
    status.code = status.code * 10 + (c - '0');
  }
  if (code.empty()) return Error("неверный ответ сервера");
  status.text = std::string(code);
  if (!reason.empty()) {
    status.text += ' ';
    status.text += reason;
  }
  return status;
}

std::int64_t announcedLength(std::string_view contentEncoding, std::string_view contentLength) {
  if (!contentEncoding.empty() || contentLength.empty()) return -1;
  std::int64_t n = 0;
  for (char c : contentLength) {
    // Checked before multiplying, so n * 10 + 9 cannot overflow: the largest length accepted is
    // 9223372036854775799.
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

Status checkBodyComplete(std::string_view url, std::int64_t received, std::int64_t announced) {
  if (announced < 0 || received >= announced) return {};
  return Error(format("GET %s: соединение оборвалось, получено %d байт из %d", url,
                      static_cast<long long>(received), static_cast<long long>(announced)));
}

}  // namespace lumo
