// What the HTTP client makes of a reply's status line and length header: pure
// text work, so it is tested natively; the WinHTTP calls that fetch the header
// values stay in http.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

struct ReplyStatus {
  int code = 0;
  // The code and, after a space, the reason phrase ("404 Not Found"); just the
  // code when the phrase is empty.
  std::string text;
};

// The reply headers that say whether a body can be continued later, and
// where a partial one starts; empty when absent.
struct ReplyHeaders {
  std::string etag{};
  std::string lastModified{};
  std::string contentEncoding{};
  std::string contentRange{};
};

// A Content-Range header of a single range: "bytes first-last/complete", the
// complete length -1 when the server gives "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t complete = -1;
};
// None for anything else: another unit, an unsatisfied range ("bytes */N"),
// last before first, a last byte at or past the complete length, numbers that
// are not all digits or do not fit.
std::optional<ContentRange> parseContentRange(std::string_view header);

// From the status code's digits and the reason phrase as the server sent them.
// A code that is empty, holds anything but digits or runs past six digits
// fails with "неверный ответ сервера".
Result<ReplyStatus> parseStatus(std::string_view code, std::string_view reason);

// The body length the server announced, or -1 for none known: no
// Content-Length, one that is not all digits or does not fit, or an encoded
// body, whose announced length is that of the encoded bytes rather than of the
// decoded ones the client hands out.
std::int64_t announcedLength(std::string_view contentEncoding, std::string_view contentLength);

// At the end of a body: "GET <url>: соединение оборвалось, получено N байт из
// M" when fewer bytes arrived than were announced, since a connection that
// closes early can look like a clean end. Nothing when the length is unknown.
Status checkBodyComplete(std::string_view url, std::int64_t received, std::int64_t announced);

}  // namespace lumo
