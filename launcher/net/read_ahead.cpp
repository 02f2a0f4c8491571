#include "net/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/kept_threads.h"
#include "base/stop.h"
#include "base/sync.h"

namespace lumo {

using Clock = std::chrono::steady_clock;

namespace {

// A ring is large enough that the heap takes each one from the system afresh,
// and every page of a fresh one costs a fault when first touched, for every
// reply of a release of many files. A finished reply's ring is kept for the
// next one.
class SpareRings {
 public:
  std::vector<char> take(std::size_t size) {
    {
      std::lock_guard lock(mu_);
      for (auto it = spare_.begin(); it != spare_.end(); ++it)
        if (it->size() == size) {
          std::vector<char> ring = std::move(*it);
          spare_.erase(it);
          return ring;
        }
    }
    return std::vector<char>(size);
  }
  void give(std::vector<char> ring) {
    std::lock_guard lock(mu_);
    if (!ring.empty() && spare_.size() < 2) spare_.push_back(std::move(ring));
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<char>> spare_;
};

// Never destroyed: a receiving thread that outlives its reader may hand its
// ring back while the process exits.
SpareRings& rings() {
  static SpareRings* store = new SpareRings;
  return *store;
}

// Whether what is left of a body, -1 when not known, can come in one read of n.
bool fitsOneRead(std::int64_t left, std::size_t n) {
  return left >= 0 && static_cast<std::uint64_t>(left) <= n;
}

}  // namespace

struct ReadAhead::Shared {
  Source source;
  Remaining remaining;
  std::chrono::milliseconds interval;

  Mutex mu;
  CondVar arrived;  // to the reader
  CondVar freed;    // to the receiver
  std::vector<char> ring;
  std::size_t head = 0;   // first byte not yet delivered
  std::size_t count = 0;  // bytes received and not yet delivered
  // The reader is woken once this many bytes are waiting, not for every piece.
  std::size_t want = SIZE_MAX;
  bool ended = false;
  std::optional<Error> failure;
  bool quit = false;  // the reader is gone
  Clock::time_point lastDelivery = Clock::now();
  std::size_t capacity = 1;

  ~Shared() { rings().give(std::move(ring)); }
  void receive();
};

void ReadAhead::Shared::receive() {
  std::unique_lock lock(mu);
  const std::size_t cap = ring.size();
  for (;;) {
    freed.wait(lock, [&] { return quit || count < cap; });
    if (quit) break;
    // The free part after the received bytes, up to the ring's end; only this
    // thread writes there, and the reader reads only below head + count.
    const std::size_t at = (head + count) % cap;
    const std::size_t room = std::min(cap - count, cap - at);
    lock.unlock();
    auto got = source(ring.data() + at, room);
    lock.lock();
    if (!got.ok() || *got == 0) {
      if (!got.ok()) failure = got.error();
      ended = true;
      arrived.notify_one();
      break;
    }
    count += *got;
    if (count >= want) arrived.notify_one();
  }
}

ReadAhead::ReadAhead(Source source, Remaining remaining, std::size_t capacity,
                     std::chrono::milliseconds interval, std::stop_token stop)
    : shared_(std::make_shared<Shared>()), stop_(std::move(stop)) {
  shared_->source = std::move(source);
  shared_->remaining = std::move(remaining);
  shared_->interval = interval;
  // The ring is taken only when a thread starts: a body that comes whole never
  // needs one.
  shared_->capacity = std::max<std::size_t>(capacity, 1);
}

ReadAhead::~ReadAhead() {
  if (!threaded_) return;
  std::unique_lock lock(shared_->mu);
  shared_->quit = true;
  shared_->freed.notify_one();
}

void ReadAhead::start() {
  shared_->ring = rings().take(shared_->capacity);
  // The thread keeps the shared part, the source included, for as long as it
  // receives; the reader may be gone by then.
  if (runOnKeptThread([s = shared_] { s->receive(); })) threaded_ = true;
  else direct_ = true;
}

Result<std::size_t> ReadAhead::read(void* buf, std::size_t n) {
  LUMO_RETURN_IF_FAILED(checkStop(stop_));
  Shared& s = *shared_;
  if (!threaded_) {
    // A body that fits this read, its end, or no thread to be had: the source
    // directly, which waits only while nothing has arrived. Not in a run that
    // can be stopped: a read of the source cannot be cut short.
    if (direct_ || (!stop_.stop_possible() && fitsOneRead(s.remaining(), n))) {
      auto got = s.source(buf, n);
      if (!got.ok()) direct_ = true;  // the source's failure stays the answer
      else if (*got > 0) s.lastDelivery = Clock::now();
      return got;
    }
    start();
    if (direct_) return read(buf, n);
  }
  if (n == 0) return std::size_t{0};

  // A stalled server would otherwise keep the reader waiting until the
  // request's deadline.
  std::stop_callback wake(stop_, [&s] {
    std::lock_guard lock(s.mu);
    s.arrived.notify_all();
  });
  std::unique_lock lock(s.mu);
  const auto stopped = [&] { return stop_.stop_requested(); };
  s.want = std::min(n, s.ring.size());
  s.arrived.wait_until(lock, s.lastDelivery + s.interval,
                       [&] { return s.count >= s.want || s.ended || stopped(); });
  if (s.count == 0 && !s.ended) {
    s.want = 1;
    s.arrived.wait(lock, [&] { return s.count > 0 || s.ended || stopped(); });
  }
  s.want = SIZE_MAX;
  if (stopped()) return stopRequestError();
  if (s.count == 0) {
    if (s.failure) return *s.failure;
    return std::size_t{0};
  }
  const std::size_t take = std::min(n, s.count);
  const std::size_t cap = s.ring.size();
  const std::size_t first = std::min(take, cap - s.head);
  std::memcpy(buf, s.ring.data() + s.head, first);
  std::memcpy(static_cast<char*>(buf) + first, s.ring.data(), take - first);
  s.head = (s.head + take) % cap;
  s.count -= take;
  s.lastDelivery = Clock::now();
  s.freed.notify_one();
  return take;
}

}  // namespace lumo
