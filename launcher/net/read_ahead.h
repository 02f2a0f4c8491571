// Receiving a reply's body ahead of its reader.
//
// A download is received, written and hashed. Received one after the other,
// the network waits while the disk and the digest work, and the other way
// round. Here a thread of its own keeps receiving into a bounded ring while the
// reader writes and hashes what came before.
//
// It also decides when the reader gets its bytes: as soon as its buffer can be
// filled, or once the delivery interval has passed since the last delivery
// with whatever has arrived. Every delivery costs the caller a status-file
// write and a repaint, so fast links are handed out in full buffers; on a slow
// link, and while the server stalls, what has arrived still reaches the
// progress bar several times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/error.h"

namespace lumo {

class ReadAhead {
 public:
  // Up to n bytes of the body; waits only while nothing has arrived. 0 at the
  // body's end; an error ends it too.
  using Source = std::function<Result<std::size_t>(void* buf, std::size_t n)>;
  // How many bytes of the body are still to come, or -1 while that is not
  // known (no length announced). A body that one read can take whole (a small
  // file) is read without the thread, unless the run can be stopped; any other
  // is received ahead from its first byte, so the network never waits while
  // the first piece is written.
  using Remaining = std::function<std::int64_t()>;

  // The source and everything it holds is owned from here on, and released by
  // the receiving thread when it ends (see the destructor).
  ReadAhead(Source source, Remaining remaining, std::size_t capacity,
            std::chrono::milliseconds interval, std::stop_token stop = {});
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // A receiving thread blocked in the source (a server that stalls) cannot be
  // interrupted; it is left to end by itself at the source's own deadline,
  // and takes the source with it.
  ~ReadAhead();

  // Up to n bytes, in order: n when they can be had, otherwise whatever has
  // arrived once the interval has passed since the last delivery, and never
  // nothing unless the body has ended. Bytes received before a failure come
  // first; the failure comes with the next read, and again after it. Once a
  // stop is requested every read ends at once, a waiting one included, with
  // stopRequestError() (base/stop.h); the receiving thread is left as the
  // destructor leaves it.
  Result<std::size_t> read(void* buf, std::size_t n);

 private:
  struct Shared;
  void start();
  std::shared_ptr<Shared> shared_;
  bool threaded_ = false;
  bool direct_ = false;  // no thread could be started: the source is read here
  std::stop_token stop_;
};

}  // namespace lumo
