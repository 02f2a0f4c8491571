// A GET-only HTTP(S) client on WinHTTP, as the launcher talks to its update
// server: one overall deadline per request, certificate checks always on,
// redirects and proxy as the system has them, compressed transfer allowed with
// the decoded bytes handed out.
//
// winhttp.dll is bound at run time from the system folder (sysdll.h), never
// through the import table: the launcher may run from a Downloads folder that
// holds a planted winhttp.dll.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http_headers.h"

namespace lumo {

// The most connections the session keeps open to one server, and so the most
// requests in flight to it: what a download manager opens (docs/performance.md,
// "Real links").
inline constexpr unsigned kConnectionsPerServer = 16;

// The time-outs of the update server's requests.
inline constexpr std::chrono::seconds kManifestTimeout{30};
inline constexpr std::chrono::seconds kFileTimeout{900};

// One received reply. The body is read in pieces; the connection is closed by
// the destructor on every way out, whether the body was read or not.
class HttpReply {
 public:
  virtual ~HttpReply() = default;
  // The final status code after redirects, e.g. 404.
  virtual int status() const = 0;
  // As the status line gives it: the code and, after a space, the reason
  // phrase ("404 Not Found"); just the code when the phrase is empty.
  virtual const std::string& statusText() const = 0;
  virtual const ReplyHeaders& headers() const = 0;
  // The decoded body, up to n bytes per call: 0 at its end, an error when the
  // transfer breaks or the request's deadline passes. A body that ends before
  // the length the server announced is an error, not an end.
  virtual Result<std::size_t> read(void* buf, std::size_t n) = 0;
};

// How a reply's body is read. Ahead: a kept thread receives the next piece
// while the reader handles this one (read_ahead.h), for files written to disk.
// In the reader: for a document parsed as it arrives, where the overlap buys
// nothing and the receiving ring would only add to the memory held.
enum class BodyReading { ahead, inReader };

// What a GET may ask beyond the plain request.
struct GetExtras {
  // When not negative, a range request for the body from this byte on
  // ("Range: bytes=N-"), made conditional on ifRange when it is not empty
  // ("If-Range"), and asking for the body as it is stored ("Accept-Encoding:
  // identity"), so that its bytes continue the ones a client kept.
  std::int64_t rangeFrom = -1;
  std::string ifRange;
};

// Sends a GET and waits for the reply's headers. timeout bounds the whole
// exchange from this call on: connecting, sending, the headers and every later
// read of the body (zero means no bound). A transport failure (no connection,
// TLS, time-out) comes back with the system's own text; any status, 200 or
// not, is a reply. Once stop is requested the request, or any read of its
// reply, ends at once with stopRequestError() (base/stop.h), also while it
// waits on the server; a stop that can come makes the body read ahead.
Result<std::unique_ptr<HttpReply>> httpGet(const std::string& url,
                                           std::chrono::milliseconds timeout,
                                           BodyReading reading = BodyReading::ahead,
                                           std::stop_token stop = {}, const GetExtras& extras = {});

// httpGet, then "сервер ответил %s" with the status text unless the status is
// 200. The refused reply is closed without its body being read.
Result<std::unique_ptr<HttpReply>> httpGetOk(const std::string& url,
                                             std::chrono::milliseconds timeout,
                                             BodyReading reading = BodyReading::ahead,
                                             std::stop_token stop = {});

// The error of a reply whose status is not 200: "сервер ответил 404 Not Found".
Error statusError(const HttpReply& reply);

// Reads the body into memory up to limit bytes; anything past the limit is left
// unread. For documents of which only the first JSON value counts (the
// manifest, the version reply), so an endless reply cannot fill memory.
Result<std::string> readUpTo(HttpReply& reply, std::size_t limit);

}  // namespace lumo
