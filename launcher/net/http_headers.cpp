/*
 * Turns the status, length and range text of an HTTP reply into numbers and refuses text that does
 * not parse whole. The range parser works from the front: its two helpers each take a piece off
 * the same view, so whatever is left at the end is junk. The length parser's -1 is also what the
 * completeness check reads as nothing to compare with.
 */
#include "net/http_headers.h"

#include "base/text.h"

namespace lumo {

namespace {

// Digits at the start of text, taken off it; none when there are none or the
// number does not fit.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  std::size_t i = 0;
  std::int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication, so n * 10 + 9 cannot overflow; the largest number taken is
    // 9223372036854775799. On refusal text is left as it was.
    if (n > (INT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return n;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view header) {
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  if (header.size() < 6 || lowerCase(header.substr(0, 6)) != "bytes ") return std::nullopt;
  header.remove_prefix(6);
  ContentRange range;
  const auto first = takeNumber(header);
  if (!first || !takeChar(header, '-')) return std::nullopt;
  const auto last = takeNumber(header);
  if (!last || !takeChar(header, '/')) return std::nullopt;
  range.first = *first;
  range.last = *last;
  // complete keeps its -1 here, which switches off the comparison with last below.
  if (header == "*") {
    header.remove_prefix(1);
  } else {
    const auto complete = takeNumber(header);
    if (!complete) return std::nullopt;
    range.complete = *complete;
  }
  if (!header.empty() || range.last < range.first) return std::nullopt;
  // last is inclusive, so 0-99 needs a complete length of at least 100: 0-99/100 passes and
  // 0-99/99 does not.
  if (range.complete >= 0 && range.last >= range.complete) return std::nullopt;
  return range;
}

Result<ReplyStatus> parseStatus(std::string_view code, std::string_view reason) {
  ReplyStatus status;
  for (char c : code) {
    // The limit is tested before the digit is added: 999999 passes, while 1000000 reaches its
    // seventh digit with code at 100000 and fails.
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
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

Status checkBodyComplete(std::string_view url, std::int64_t received, std::int64_t announced) {
  // Only a shortfall fails: 12 bytes received of 10 announced pass.
  if (announced < 0 || received >= announced) return {};
  return Error(format("GET %s: соединение оборвалось, получено %d байт из %d", url,
                      static_cast<long long>(received), static_cast<long long>(announced)));
}

}  // namespace lumo
