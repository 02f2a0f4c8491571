#include "support/test_server.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <string_view>

#include "base/fs.h"
#include "base/paths.h"
#include "base/text.h"

namespace lumo::testing {

namespace {

std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the sign: "%41" gives 4 * 16 + 1 = 65, "A". A cut-off
    // or malformed one, such as a final "%4", is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of a request header, name matched without regard to case; empty
// when absent.
std::string headerOf(const std::string& head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == name.size() && lowerCase(line.substr(0, colon)) == lowerCase(name)) {
      std::size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    at = end;
  }
  return {};
}

// A strong ETag that changes with the bytes (FNV-1a).
std::string etagOf(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  std::string hex;
  for (int i = 60; i >= 0; i -= 4) hex += kLowerHexDigits[(h >> i) & 15];
  return "\"" + hex + "\"";
}

}  // namespace

Fault statusFault(int status, std::string reason, std::string body) {
  Fault f;
  f.status = status;
  f.reason = std::move(reason);
  f.body = std::move(body);
  return f;
}

Fault bodyFault(std::string body, std::string extra) {
  Fault f;
  f.body = std::move(body);
  f.extra = std::move(extra);
  return f;
}

// Without a body the file's own bytes are cut.
Fault cutFault(std::int64_t after, std::optional<std::string> body) {
  Fault f;
  f.cutAfter = after;
  f.body = std::move(body);
  return f;
}

Fault stallFault() {
  Fault f;
  f.stall = true;
  return f;
}

FaultServer::FaultServer(std::string root) : root_(std::move(root)) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, so servers can run side by side; getsockname() below
  // reads back which.
  addr.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(s, 64);
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen_ = static_cast<std::uintptr_t>(s);
  // Started last, because acceptLoop() uses listen_ at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() {
  {
    // Set under the lock, so a worker between testing the flag and falling asleep can't miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  stopped_.notify_all();
  ::closesocket(static_cast<SOCKET>(listen_));
  // Closing the listening socket ends accept(). The acceptor must be joined before the workers,
  // since it alone adds to workers_.
  acceptor_.join();
  for (auto& t : workers_) t.join();
  WSACleanup();
}

std::string FaultServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FaultServer::set(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces an earlier fault for the path. A request already past its lookup keeps the copy it
  // took.
  faults_[path] = std::move(fault);
}

void FaultServer::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

void FaultServer::serveValidators(bool ranges) {
  std::lock_guard<std::mutex> lock(mu_);
  validators_ = true;
  ranges_ = ranges;
}

void FaultServer::resume() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Nothing resets this flag, so later replies with holdAfter don't wait either.
    resumed_ = true;
  }
  stopped_.notify_all();
}

std::vector<std::string> FaultServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> paths;
  for (const SeenRequest& r : requests_) paths.push_back(r.path);
  return paths;
}

std::vector<SeenRequest> FaultServer::seen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FaultServer::acceptLoop() {
  for (;;) {
    SOCKET c = ::accept(static_cast<SOCKET>(listen_), nullptr, nullptr);
    std::lock_guard<std::mutex> lock(mu_);
    if (c == INVALID_SOCKET || stop_) {
      if (c != INVALID_SOCKET) ::closesocket(c);
      return;
    }
    // A client that stopped reading a long body without closing (WinHTTP
    // under Wine keeps such a connection until its session ends) must not
    // hold its worker for ever: a blocking send stays blocked under Wine even
    // when another thread shuts the socket, so the worker never blocks in
    // one and looks at stop_ while it waits.
    u_long nonBlocking = 1;
    ::ioctlsocket(c, FIONBIO, &nonBlocking);
    workers_.emplace_back([this, c] { serve(static_cast<std::uintptr_t>(c)); });
  }
}

void FaultServer::serve(std::uintptr_t sockValue) {
  SOCKET s = static_cast<SOCKET>(sockValue);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = receiveSome(s, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::string target;
  if (auto sp = head.find(' '); sp != std::string::npos) {
    auto sp2 = head.find(' ', sp + 1);
    target = head.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
  }
  if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
  std::string path = decode(target);

  Fault fault;
  bool faulty = false, validators = false, ranges = false;
  const SeenRequest request{path, headerOf(head, "Range"), headerOf(head, "If-Range"),
                            headerOf(head, "Accept-Encoding")};
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    validators = validators_;
    ranges = ranges_;
    if (auto it = faults_.find(path); it != faults_.end()) {
      fault = it->second;
      faulty = true;
      if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    }
  }

  if (faulty && fault.stall && fault.cutAfter < 0) {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_.wait(lock, [this] { return stop_; });
    lock.unlock();
    closeConnection(sockValue);
    return;
  }

  std::string body;
  bool found = true;
  if (faulty && fault.body) {
    body = *fault.body;
  } else {
    auto bytes = path.size() > 1 ? readFile(joinPath(root_, path.substr(1)))
                                 : Result<std::string>(Error("/"));
    if (bytes.ok()) body = std::move(*bytes);
    else found = false;
  }
  int status = faulty ? fault.status : 200;
  std::string reason = faulty ? fault.reason : "OK";
  if (!found && !faulty) {
    status = 404;
    reason = "Not Found";
    body = "not found\n";
  }
  if (faulty) body += fault.extra;

  std::string more = faulty ? fault.headers : std::string();
  const bool fromFile = found && !(faulty && fault.body);
  if (validators && fromFile && status == 200) {
    const std::string etag = etagOf(body);
    more += "ETag: " + etag + "\r\n";
    std::int64_t from = -1;
    if (ranges && !faulty && request.range.starts_with("bytes=") && request.range.ends_with("-"))
      from = std::stoll(request.range.substr(6, request.range.size() - 7));
    if (from >= 0 && (request.ifRange.empty() || request.ifRange == etag)) {
      const auto size = static_cast<std::int64_t>(body.size());
      if (from >= size) {
        status = 416;
        reason = "Range Not Satisfiable";
        more += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        body.clear();
      } else {
        status = 206;
        reason = "Partial Content";
        more += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) +
                "/" + std::to_string(size) + "\r\n";
        body.erase(0, static_cast<std::size_t>(from));
      }
    }
  }

  std::string reply = "HTTP/1.1 " + std::to_string(status) + (reason.empty() ? "" : " " + reason) +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n" + more + "Connection: close\r\n\r\n";
  if (faulty && fault.cutAfter >= 0 && static_cast<std::size_t>(fault.cutAfter) < body.size())
    body.resize(static_cast<std::size_t>(fault.cutAfter));
  if (sendAll(sockValue, reply) && sendBody(sockValue, body, fault)) {
    if (faulty && fault.stall) {
      std::unique_lock<std::mutex> lock(mu_);
      stopped_.wait(lock, [this] { return stop_; });
    }
    ::shutdown(s, SD_SEND);
  }
  // Let the client read everything before the socket goes away.
  while (receiveSome(s, buf, sizeof buf) > 0) {
  }
  closeConnection(sockValue);
}

void FaultServer::closeConnection(std::uintptr_t sockValue) {
  ::closesocket(static_cast<SOCKET>(sockValue));
}

bool FaultServer::waitUntilReady(std::uintptr_t sockValue, bool toSend) {
  SOCKET s = static_cast<SOCKET>(sockValue);
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval pause{0, 100 * 1000};
    const int n = ::select(0, toSend ? nullptr : &set, toSend ? &set : nullptr, nullptr, &pause);
    if (n != 0) return n > 0;
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return false;
  }
}

int FaultServer::receiveSome(std::uintptr_t sockValue, char* buf, int size) {
  for (;;) {
    const int n = ::recv(static_cast<SOCKET>(sockValue), buf, size, 0);
    if (n >= 0 || WSAGetLastError() != WSAEWOULDBLOCK) return n;
    if (!waitUntilReady(sockValue, false)) return -1;
  }
}

bool FaultServer::sendAll(std::uintptr_t sockValue, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(static_cast<SOCKET>(sockValue), bytes.data(),
                         static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (!waitUntilReady(sockValue, true)) return false;
  }
  return true;
}

bool FaultServer::sendBody(std::uintptr_t sockValue, std::string_view body, const Fault& fault) {
  if (fault.trickleBytes <= 0 && fault.holdAfter < 0) return sendAll(sockValue, body);
  std::size_t sent = 0;
  for (;;) {
    if (fault.holdAfter >= 0 && sent == static_cast<std::size_t>(fault.holdAfter)) {
      std::unique_lock<std::mutex> lock(mu_);
      stopped_.wait(lock, [this] { return stop_ || resumed_; });
      if (stop_) return false;
    }
    if (sent >= body.size()) return true;
    std::size_t piece = body.size() - sent;
    if (fault.trickleBytes > 0)
      piece = std::min(piece, static_cast<std::size_t>(fault.trickleBytes));
    if (fault.holdAfter >= 0 && sent < static_cast<std::size_t>(fault.holdAfter))
      piece = std::min(piece, static_cast<std::size_t>(fault.holdAfter) - sent);
    if (!sendAll(sockValue, body.substr(sent, piece))) return false;
    sent += piece;
    if (fault.trickleMs > 0 && sent < body.size()) Sleep(static_cast<DWORD>(fault.trickleMs));
  }
}

}  // namespace lumo::testing
