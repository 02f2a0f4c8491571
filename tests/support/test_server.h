// A scriptable HTTP server on loopback for tests: it serves a folder (the
// publishing tool's tree) and, for chosen paths, misbehaves on purpose.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumo::testing {

// How one path is answered instead of from the folder.
struct Fault {
  int status = 200;
  std::string reason = "OK";
  // Bytes sent instead of the file's; also used when there is no file.
  std::optional<std::string> body;
  // Bytes sent after the body; the announced length includes them.
  std::string extra;
  // Announces the full length, sends only this many body bytes and closes.
  std::int64_t cutAfter = -1;
  // Reads the request and then sends nothing more until the server stops; with
  // cutAfter, after the headers and that many body bytes.
  bool stall = false;
  // Sends the body in pieces of this many bytes, pausing trickleMs after each.
  std::int64_t trickleBytes = 0;
  int trickleMs = 0;
  // Sends the headers and this many body bytes, then waits for resume() (or
  // the server's stop) before sending the rest.
  std::int64_t holdAfter = -1;
  // Header lines added to the reply, each ending in CR LF.
  std::string headers;
  // Answers only this many requests, then the path is served as usual again;
  // -1: every request.
  int times = -1;
};

// The headers of one request that say what it asked for.
struct SeenRequest {
  std::string path;  // decoded
  std::string range, ifRange, acceptEncoding;
};

// Shorthands for the usual faults.
Fault statusFault(int status, std::string reason, std::string body);
Fault bodyFault(std::string body, std::string extra = {});
Fault cutFault(std::int64_t after, std::optional<std::string> body = {});
Fault stallFault();

class FaultServer {
 public:
  // root: a folder whose files are served at "/" + their relative path.
  explicit FaultServer(std::string root);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  // path: the decoded request path, e.g. "/get/files/a.dll".
  void set(const std::string& path, Fault fault);
  void clear();
  // Lets every reply held by holdAfter, now or later, go on.
  void resume();
  // Files served from the folder, and the replies of faults that send a
  // file's bytes, carry a strong ETag made from the bytes; with ranges on, a
  // request "Range: bytes=N-" is answered as a server that honours ranges
  // does: 206 with the rest when an If-Range it carries matches the ETag (or
  // there is none), 200 with everything when it does not, 416 when N is not
  // before the end. Off by default, as for a server that sends neither.
  void serveValidators(bool ranges);
  // Decoded request paths in arrival order.
  std::vector<std::string> requests() const;
  std::vector<SeenRequest> seen() const;

 private:
  void acceptLoop();
  void serve(std::uintptr_t sock);
  bool sendBody(std::uintptr_t sock, std::string_view body, const Fault& fault);
  void closeConnection(std::uintptr_t sock);
  // The socket is non-blocking: these wait for it in short steps and give up
  // once the server is going away.
  bool waitUntilReady(std::uintptr_t sock, bool toSend);
  int receiveSome(std::uintptr_t sock, char* buf, int size);
  bool sendAll(std::uintptr_t sock, std::string_view bytes);

  std::string root_;
  std::uintptr_t listen_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  bool stop_ = false;
  bool resumed_ = false;
  bool validators_ = false;
  bool ranges_ = false;
  std::map<std::string, Fault> faults_;
  std::vector<SeenRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace lumo::testing
