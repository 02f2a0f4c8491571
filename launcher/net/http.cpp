#include "net/http.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>

#include "base/handle.h"
#include "base/kept_threads.h"
#include "base/stop.h"
#include "base/sync.h"
#include "base/sysdll.h"
#include "base/syserror.h"
#include "base/text.h"
#include "net/endpoint.h"
#include "net/http_headers.h"
#include "net/read_ahead.h"

namespace lumo {

namespace {

// Only the declarations of winhttp.h are used; every function is looked up in
// the system folder's winhttp.dll.
struct WinHttpApi {
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) openRequest = nullptr;
  decltype(&::WinHttpAddRequestHeaders) addRequestHeaders = nullptr;
  decltype(&::WinHttpSendRequest) sendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&::WinHttpReadData) readData = nullptr;
  decltype(&::WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&::WinHttpSetOption) setOption = nullptr;
  decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
  bool complete = false;
};

const WinHttpApi& api() {
  static const WinHttpApi bound = [] {
    WinHttpApi a;
    const wchar_t* dll = L"winhttp.dll";
    a.open = systemFunction<decltype(a.open)>(dll, "WinHttpOpen");
    a.connect = systemFunction<decltype(a.connect)>(dll, "WinHttpConnect");
    a.openRequest = systemFunction<decltype(a.openRequest)>(dll, "WinHttpOpenRequest");
    a.addRequestHeaders =
        systemFunction<decltype(a.addRequestHeaders)>(dll, "WinHttpAddRequestHeaders");
    a.sendRequest = systemFunction<decltype(a.sendRequest)>(dll, "WinHttpSendRequest");
    a.receiveResponse = systemFunction<decltype(a.receiveResponse)>(dll, "WinHttpReceiveResponse");
    a.queryHeaders = systemFunction<decltype(a.queryHeaders)>(dll, "WinHttpQueryHeaders");
    a.readData = systemFunction<decltype(a.readData)>(dll, "WinHttpReadData");
    a.queryDataAvailable =
        systemFunction<decltype(a.queryDataAvailable)>(dll, "WinHttpQueryDataAvailable");
    a.setTimeouts = systemFunction<decltype(a.setTimeouts)>(dll, "WinHttpSetTimeouts");
    a.setOption = systemFunction<decltype(a.setOption)>(dll, "WinHttpSetOption");
    a.closeHandle = systemFunction<decltype(a.closeHandle)>(dll, "WinHttpCloseHandle");
    a.complete = a.open && a.connect && a.openRequest && a.addRequestHeaders && a.sendRequest &&
                 a.receiveResponse && a.queryHeaders && a.readData && a.queryDataAvailable &&
                 a.setTimeouts && a.setOption && a.closeHandle;
    return a;
  }();
  return bound;
}

struct InternetTraits {
  using type = HINTERNET;
  static type invalid() { return nullptr; }
  static void close(type h) { api().closeHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetTraits>;

using Clock = std::chrono::steady_clock;

// How long a read may hold bytes that have arrived before handing them out,
// and how much of a body may be received ahead of its reader: two transfer
// buffers, one being written while the next arrives.
constexpr std::chrono::milliseconds kDeliveryInterval{100};
constexpr std::size_t kReadAheadBytes = 512 * 1024;
// The size of one request for body bytes, and when it grows or shrinks.
constexpr std::size_t kPieceLeast = 4 * 1024;
constexpr std::size_t kPieceMost = 256 * 1024;
constexpr std::chrono::milliseconds kPieceQuick{20};
constexpr std::chrono::milliseconds kPieceSlow{60};
// The size the last body ended with: the next request to the same server
// starts there rather than growing again from the least, file after file.
std::atomic<std::size_t> runPiece{kPieceLeast};

// WinHTTP's time-outs bound each call separately, and zero means "never". The
// overall deadline is kept by giving every blocking call only what is left.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout)
      : bounded_(timeout.count() > 0),
        at_(Clock::now() + timeout),
        slack_(std::min<Clock::duration>(std::chrono::seconds(1), timeout / 100)) {}

  // Arms h with the time left; false when none is left. Arming costs WinHTTP a
  // call into the system per time-out, and a body is read in many pieces; h
  // armed less than the slack ago keeps its time-outs, so a call may end past
  // the deadline by at most the slack.
  bool arm(HINTERNET h) {
    if (!bounded_) return true;
    const auto now = Clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - now).count();
    if (left <= 0) return false;
    if (h == armed_ && now - armedAt_ < slack_) return true;
    int ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    api().setTimeouts(h, ms, ms, ms, ms);
    // Waiting for the reply's headers has a time-out of its own.
    DWORD wait = static_cast<DWORD>(ms);
    api().setOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    armed_ = h;
    armedAt_ = now;
    return true;
  }

 private:
  bool bounded_;
  Clock::time_point at_;
  Clock::duration slack_;
  HINTERNET armed_ = nullptr;
  Clock::time_point armedAt_{};
};

// Windows keeps WinHTTP's texts in winhttp.dll's message table; systems whose
// winhttp.dll has none (Wine) would log a bare number for the usual failures.
std::string winHttpMessage(DWORD code) {
  if (std::string text = systemText(code); !text.empty()) return text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out (12002)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved (12007)";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established (12029)";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset (12030)";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed (12152)";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred (12175)";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "The certificate was issued by an untrusted authority (12045)";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "The certificate's name does not match the server (12038)";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "The certificate has expired or is not yet valid (12037)";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "The redirection failed (12156)";
    default: return systemMessage(code);
  }
}

Error winHttpError(DWORD code) { return Error(winHttpMessage(code)); }

Error transportError(const std::string& url, DWORD code) {
  return wrap("GET " + url, winHttpError(code));
}

// A header's value as text; empty when absent.
std::wstring queryText(HINTERNET request, DWORD level) {
  DWORD size = 0;
  api().queryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                     WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!api().queryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                          WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The connection and request of one reply, and its body's reading. Shared with
// the receiving thread, which may outlive the reply (read_ahead.h).
class WinHttpBody {
 public:
  WinHttpBody(std::string url, Deadline deadline, UniqueInternet connect, UniqueInternet request)
      : url_(std::move(url)),
        deadline_(deadline),
        connect_(std::move(connect)),
        request_(std::move(request)) {}

  HINTERNET request() const { return request_.get(); }
  const std::string& url() const { return url_; }
  void announce(std::int64_t length) { announced_ = length; }
  // Bytes still to come, or -1 when the server announced no length.
  std::int64_t remaining() const {
    return announced_ < 0 ? -1 : std::max<std::int64_t>(announced_ - received_, 0);
  }

  // Up to n bytes of the body. Each request for bytes costs calls into the
  // system, so a fast link is read in large requests, doubling while full ones
  // come quickly. But WinHTTP may wait until it can fill a request (Wine's
  // does), which on a slow or stalling link would hold back bytes that have
  // arrived; so a body's first request, and every one once a request has
  // taken long, asks no more than WinHTTP reports as arrived.
  Result<std::size_t> receive(void* buf, std::size_t n) {
    if (!deadline_.arm(request_.get())) return transportError(url_, ERROR_WINHTTP_TIMEOUT);
    DWORD want = static_cast<DWORD>(std::min(n, piece_));
    // A body's first read takes no more than has arrived either, unless the
    // piece holds the whole body: the piece is what other bodies grew it to,
    // and with several in flight a server that stalls after its first bytes
    // would otherwise have them held back rather than written.
    const bool first =
        received_ == 0 && (announced_ < 0 || static_cast<std::uint64_t>(announced_) > want);
    if (slow_ || first) {
      DWORD available = 0;
      if (!api().queryDataAvailable(request_.get(), &available))
        return transportError(url_, GetLastError());
      if (available > 0) want = std::min(want, available);
    }
    DWORD got = 0;
    const auto start = Clock::now();
    if (!api().readData(request_.get(), buf, want, &got))
      return transportError(url_, GetLastError());
    const auto took = Clock::now() - start;
    if (took > kPieceSlow) {
      slow_ = true;
      piece_ = std::max(piece_ / 2, kPieceLeast);
    } else if (got == want && took < kPieceQuick) {
      piece_ = std::min(piece_ * 2, kPieceMost);
    }
    runPiece.store(piece_, std::memory_order_relaxed);
    received_ += got;
    if (got == 0)
      if (Status cut = checkBodyComplete(url_, received_, announced_); cut.failed())
        return cut.error();
    return static_cast<std::size_t>(got);
  }

 private:
  std::string url_;
  Deadline deadline_;
  // Closed in reverse order: the request before its connection.
  UniqueInternet connect_, request_;
  std::int64_t announced_ = -1;
  std::int64_t received_ = 0;
  std::size_t piece_ = runPiece.load(std::memory_order_relaxed);
  bool slow_ = false;
};

class WinHttpReply final : public HttpReply {
 public:
  WinHttpReply(std::shared_ptr<WinHttpBody> body, BodyReading reading, std::stop_token stop)
      : body_(std::move(body)),
        reading_(reading),
        stop_(stop),
        ahead_([b = body_](void* buf, std::size_t n) { return b->receive(buf, n); },
               [b = body_] { return b->remaining(); }, kReadAheadBytes, kDeliveryInterval,
               std::move(stop)) {}

  Status readHeaders() {
    HINTERNET request = body_->request();
    auto status = parseStatus(utf8(queryText(request, WINHTTP_QUERY_STATUS_CODE)),
                              utf8(queryText(request, WINHTTP_QUERY_STATUS_TEXT)));
    if (!status.ok()) return wrap("GET " + body_->url(), status.error());
    status_ = status->code;
    statusText_ = std::move(status->text);
    headers_.etag = utf8(queryText(request, WINHTTP_QUERY_ETAG));
    headers_.lastModified = utf8(queryText(request, WINHTTP_QUERY_LAST_MODIFIED));
    headers_.contentEncoding = utf8(queryText(request, WINHTTP_QUERY_CONTENT_ENCODING));
    headers_.contentRange = utf8(queryText(request, WINHTTP_QUERY_CONTENT_RANGE));
    body_->announce(announcedLength(headers_.contentEncoding,
                                    utf8(queryText(request, WINHTTP_QUERY_CONTENT_LENGTH))));
    return {};
  }

  int status() const override { return status_; }
  const std::string& statusText() const override { return statusText_; }
  const ReplyHeaders& headers() const override { return headers_; }
  Result<std::size_t> read(void* buf, std::size_t n) override {
    // A read in the reader cannot be cut short, so a run that can be stopped
    // receives every body ahead.
    if (reading_ == BodyReading::ahead || stop_.stop_possible()) return ahead_.read(buf, n);
    return body_->receive(buf, n);
  }

 private:
  std::shared_ptr<WinHttpBody> body_;  // before ahead_, which copies it
  BodyReading reading_;
  std::stop_token stop_;
  ReadAhead ahead_;
  int status_ = 0;
  std::string statusText_;
  ReplyHeaders headers_;
};

// The one WinHTTP session of the run. Its connections are kept alive between
// requests to the same server, so consecutive downloads skip the TCP and TLS
// handshakes, and the proxy is found once rather than for every file. Opened
// by the first request; closed when the process exits (static destruction
// runs before winhttp.dll, bound at run time, could go away).
class RunSession {
 public:
  // The session handle, or the system's error when it cannot be opened; a
  // later call tries again.
  Result<HINTERNET> get() {
    std::lock_guard lock(mu_);
    if (!session_) {
      LUMO_ASSIGN_OR_RETURN(session_, open());
    }
    return session_.get();
  }

 private:
  static Result<UniqueInternet> open() {
    const WinHttpApi& w = api();
    // The automatic proxy mode (Windows 8.1 and later) follows the system's
    // settings including auto-configuration; older systems refuse it.
    UniqueInternet session(w.open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
      session.reset(w.open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return winHttpError(GetLastError());
    // Lets the server compress; WinHTTP hands out the decoded bytes. Systems
    // without the option simply receive plain bodies.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    w.setOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    // Said outright rather than left to the system's default, so that the
    // downloads in flight never queue behind each other for a connection.
    DWORD connections = kConnectionsPerServer;
    w.setOption(session.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections,
                sizeof connections);
    return session;
  }

  std::mutex mu_;
  UniqueInternet session_;
};

// Sends the request for url and waits for the reply's headers.
Status sendAndReceive(const std::string& url, HINTERNET request, Deadline& deadline) {
  const WinHttpApi& w = api();
  if (!deadline.arm(request)) return transportError(url, ERROR_WINHTTP_TIMEOUT);
  if (!w.sendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return transportError(url, GetLastError());
  if (!deadline.arm(request)) return transportError(url, ERROR_WINHTTP_TIMEOUT);
  if (!w.receiveResponse(request, nullptr)) return transportError(url, GetLastError());
  return {};
}

// sendAndReceive, ended early by a stop request. WinHTTP's blocking calls
// cannot be interrupted, and a server that accepts the connection but holds
// back its headers would keep the run for the request's whole time-out; so a
// run that can be stopped waits on a kept thread instead, and on a stop leaves
// it the request to finish with at its own deadline.
Status exchange(const std::string& url, UniqueInternet& connect, UniqueInternet& request,
                Deadline& deadline, const std::stop_token& stop) {
  if (stop.stop_requested()) return stopRequestError();
  if (!stop.stop_possible()) return sendAndReceive(url, request.get(), deadline);
  // The handles go with the thread, which closes them if it is left behind.
  struct Shared {
    Shared(UniqueInternet c, UniqueInternet r, Deadline d)
        : connect(std::move(c)), request(std::move(r)), deadline(d) {}
    Mutex mu;
    CondVar done;
    bool finished = false;
    Status failure;
    UniqueInternet connect, request;  // closed in reverse order
    Deadline deadline;
  };
  auto shared = std::make_shared<Shared>(std::move(connect), std::move(request), deadline);
  const bool started = runOnKeptThread([shared, url] {
    Status failure = sendAndReceive(url, shared->request.get(), shared->deadline);
    std::lock_guard lock(shared->mu);
    shared->failure = std::move(failure);
    shared->finished = true;
    shared->done.notify_all();
  });
  if (!started) shared->failure = sendAndReceive(url, shared->request.get(), shared->deadline);
  else {
    std::stop_callback wake(stop, [&shared] {
      std::lock_guard lock(shared->mu);
      shared->done.notify_all();
    });
    std::unique_lock lock(shared->mu);
    shared->done.wait(lock, [&] { return shared->finished || stop.stop_requested(); });
    if (!shared->finished) return stopRequestError();
  }
  connect = std::move(shared->connect);
  request = std::move(shared->request);
  deadline = shared->deadline;
  return shared->failure;
}

// A range request's headers, and its body asked for undecoded: the bytes must
// continue the ones kept, which are the stored bytes.
Status askForRange(HINTERNET request, const GetExtras& extras, const std::string& url) {
  std::wstring headers = L"Range: bytes=" + std::to_wstring(extras.rangeFrom) + L"-\r\n";
  if (!extras.ifRange.empty()) {
    const auto validator = utf16(extras.ifRange);
    if (!validator) return Error("GET " + url + ": в условии запроса нулевой символ");
    headers += L"If-Range: " + *validator + L"\r\n";
  }
  headers += L"Accept-Encoding: identity\r\n";
  if (!api().addRequestHeaders(request, headers.c_str(), static_cast<DWORD>(-1),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return transportError(url, GetLastError());
  DWORD none = 0;
  api().setOption(request, WINHTTP_OPTION_DECOMPRESSION, &none, sizeof none);
  return {};
}

}  // namespace

Result<std::unique_ptr<HttpReply>> httpGet(const std::string& url,
                                           std::chrono::milliseconds timeout, BodyReading reading,
                                           std::stop_token stop, const GetExtras& extras) {
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  Deadline deadline(timeout);
  LUMO_ASSIGN_OR_RETURN(const UrlParts parts, splitURL(url));
  const WinHttpApi& w = api();
  if (!w.complete) return Error("winhttp.dll недоступна в системной папке");

  static RunSession run;
  auto session = run.get();
  if (!session.ok()) return wrap("GET " + url, session.error());
  const std::wstring host = utf16(parts.host).value_or(L""),
                     target = utf16(parts.target).value_or(L"");
  UniqueInternet connect(w.connect(session.value(), host.c_str(), parts.port, 0));
  if (!connect) return transportError(url, GetLastError());
  // The target is escaped already; WinHTTP must send it as it is.
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | (parts.secure ? WINHTTP_FLAG_SECURE : 0);
  UniqueInternet request(w.openRequest(connect.get(), L"GET", target.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return transportError(url, GetLastError());
  if (extras.rangeFrom >= 0) LUMO_RETURN_IF_FAILED(askForRange(request.get(), extras, url));

  LUMO_RETURN_IF_FAILED(exchange(url, connect, request, deadline, stop));

  auto reply = std::make_unique<WinHttpReply>(
      std::make_shared<WinHttpBody>(url, deadline, std::move(connect), std::move(request)), reading,
      std::move(stop));
  LUMO_RETURN_IF_FAILED(reply->readHeaders());
  return std::unique_ptr<HttpReply>(std::move(reply));
}

Error statusError(const HttpReply& reply) {
  return Error(format("сервер ответил %s", reply.statusText()), ErrorKind::replyStatus,
               reply.status());
}

Result<std::unique_ptr<HttpReply>> httpGetOk(const std::string& url,
                                             std::chrono::milliseconds timeout, BodyReading reading,
                                             std::stop_token stop) {
  LUMO_ASSIGN_OR_RETURN(auto reply, httpGet(url, timeout, reading, std::move(stop)));
  if (reply->status() != 200) return statusError(*reply);
  return reply;
}

Result<std::string> readUpTo(HttpReply& reply, std::size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    LUMO_ASSIGN_OR_RETURN(const std::size_t n,
                          reply.read(buf, std::min(sizeof buf, limit - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace lumo
