#include "net/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// A body handed out by a script of steps: bytes, a stall until the test opens
// the gate (or stallLimit passes), or a failure. Records on which threads it
// was asked.
struct Script {
  struct Step {
    std::string bytes;
    bool stall = false;
    bool fail = false;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Step> steps;
  bool gateOpen = false;
  bool stalled = false;  // the source is waiting at the gate
  std::vector<std::thread::id> askedOn;
  std::string pending;     // what is left of the current step's bytes
  std::size_t handed = 0;  // bytes given out so far
  // Never for ever: a read that waited for the stall shows as slow, not hung.
  std::chrono::seconds stallLimit = 10s;

  void open() {
    std::lock_guard lock(mu);
    gateOpen = true;
    cv.notify_all();
  }
  bool waitStalled() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return stalled; });
  }

  Result<std::size_t> next(void* buf, std::size_t n) {
    std::unique_lock lock(mu);
    askedOn.push_back(std::this_thread::get_id());
    while (pending.empty()) {
      if (steps.empty()) return std::size_t{0};
      Step step = steps.front();
      steps.pop_front();
      if (step.fail) return Error("the link broke");
      if (step.stall) {
        stalled = true;
        cv.notify_all();
        cv.wait_for(lock, stallLimit, [&] { return gateOpen; });
        stalled = false;
        continue;
      }
      pending = step.bytes;
    }
    std::size_t take = std::min(n, pending.size());
    std::memcpy(buf, pending.data(), take);
    pending.erase(0, take);
    handed += take;
    return take;
  }
};

std::string pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

// length: the body's announced length, or -1 for none.
ReadAhead over(const std::shared_ptr<Script>& script, std::size_t capacity,
               std::chrono::milliseconds interval, std::int64_t length = -1,
               std::stop_token stop = {}) {
  return ReadAhead([script](void* b, std::size_t n) { return script->next(b, n); },
                   [script, length]() -> std::int64_t {
                     std::lock_guard lock(script->mu);
                     return length < 0 ? -1 : length - static_cast<std::int64_t>(script->handed);
                   },
                   capacity, interval, std::move(stop));
}

std::string readAll(ReadAhead& ahead, std::size_t bufSize,
                    std::vector<std::size_t>* sizes = nullptr) {
  std::vector<char> buf(bufSize);
  std::string got;
  for (;;) {
    auto n = ahead.read(buf.data(), buf.size());
    EXPECT_TRUE(n.ok()) << n.error().message();
    if (!n.ok() || *n == 0) return got;
    if (sizes) sizes->push_back(*n);
    got.append(buf.data(), *n);
  }
}

TEST(ReadAhead, AFastBodyComesWholeInFullBuffersAndInOrder) {
  auto script = std::make_shared<Script>();
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += pattern(977 + i, i);
    script->steps.push_back({.bytes = pattern(977 + i, i)});
  }
  // Announced or not, a body longer than one read is received ahead from its
  // first byte: the reader never waits on the network for its first piece
  // while it could be writing.
  for (std::int64_t length : {std::int64_t{-1}, static_cast<std::int64_t>(body.size())}) {
    SCOPED_TRACE(length);
    auto copy = std::make_shared<Script>();
    copy->steps = script->steps;
    auto ahead = over(copy, 128 * 1024, 10s, length);
    std::vector<std::size_t> sizes;
    const std::string got = readAll(ahead, 48 * 1024, &sizes);
    EXPECT_TRUE(got == body) << got.size() << " of " << body.size() << " bytes";
    // Full buffers (the interval is far off) up to the last.
    ASSERT_GE(sizes.size(), 3u);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
      EXPECT_EQ(sizes[i], 48u * 1024) << "read " << i;
    for (auto id : copy->askedOn) EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(ReadAhead, WhatArrivedBeforeAStallIsHandedOutAfterTheInterval) {
  auto script = std::make_shared<Script>();
  script->steps = {{.bytes = "first"},
                   {.bytes = "second"},
                   {.bytes = "third"},
                   {.bytes = {}, .stall = true},
                   {.bytes = "after"}};
  auto ahead = over(script, 64 * 1024, 50ms);
  std::vector<char> buf(64 * 1024);

  // The server holds the rest back: the bytes in hand must not wait for it.
  const auto start = std::chrono::steady_clock::now();
  std::string got;
  Result<std::size_t> n = std::size_t{0};
  while (got.size() < std::string("firstsecondthird").size()) {
    n = ahead.read(buf.data(), buf.size());
    ASSERT_TRUE(n.ok());
    ASSERT_GT(*n, 0u);
    got.append(buf.data(), *n);
  }
  EXPECT_EQ(got, "firstsecondthird");
  // The stall lasts 10 s unless opened.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the read waited for the stall";
  EXPECT_TRUE(script->waitStalled());
  script->open();
  n = ahead.read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf.data(), *n), "after");
  n = ahead.read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
}

// A reader waiting on a stalled server ends at a stop request instead of at
// the stall's end, and every later read says the same. The stall lasts ten
// minutes and the read must end within 30 s of the request: a read that waits
// for the stall fails the test by minutes, while one that heeds the stop ends
// in well under a millisecond, so the bound only fails a machine that keeps a
// woken thread off every core for half a minute.
TEST(ReadAhead, AStopRequestEndsAReadThatWaitsOnAStall) {
  // Unknown length, and a body one read could take whole, which is otherwise
  // read without the thread.
  for (std::int64_t length : {std::int64_t{-1}, std::int64_t{10}}) {
    SCOPED_TRACE(length);
    auto script = std::make_shared<Script>();
    script->steps = {{.bytes = "first"}, {.bytes = {}, .stall = true}, {.bytes = "after"}};
    script->stallLimit = 10min;
    std::stop_source stop;
    auto ahead = over(script, 64 * 1024, 20ms, length, stop.get_token());
    std::vector<char> buf(64 * 1024);
    auto n = ahead.read(buf.data(), buf.size());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(buf.data(), *n), "first");
    ASSERT_TRUE(script->waitStalled());
    auto stalledRead =
        std::async(std::launch::async, [&] { return ahead.read(buf.data(), buf.size()); });
    // Most likely the read is waiting by now; a request that comes first ends
    // it just the same, at its start.
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    const bool ended = stalledRead.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the read waits for the stall, not for the stop";
    if (!ended) script->open();
    n = stalledRead.get();
    ASSERT_FALSE(n.ok()) << "read the bytes after the stall";
    EXPECT_TRUE(isStopRequest(n.error())) << n.error().message();
    n = ahead.read(buf.data(), buf.size());
    ASSERT_FALSE(n.ok());
    EXPECT_TRUE(isStopRequest(n.error()));
    script->open();
  }
}

TEST(ReadAhead, BytesBeforeAFailureComeFirstThenTheFailureStays) {
  auto script = std::make_shared<Script>();
  script->steps = {{.bytes = pattern(5000, 1)},
                   {.bytes = pattern(3000, 2)},
                   {.bytes = {}, .stall = false, .fail = true}};
  auto ahead = over(script, 64 * 1024, 20ms);
  std::vector<char> buf(64 * 1024);
  std::size_t total = 0;
  Result<std::size_t> n = std::size_t{0};
  for (int i = 0; i < 10; ++i) {
    n = ahead.read(buf.data(), buf.size());
    if (!n.ok()) break;
    ASSERT_GT(*n, 0u) << "the end was reported instead of the failure";
    total += *n;
  }
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "the link broke");
  EXPECT_EQ(total, 8000u);
  auto again = ahead.read(buf.data(), buf.size());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "the link broke");
}

TEST(ReadAhead, ABodyOneReadCanTakeIsReadWithoutAThread) {
  // Handing a small file to another thread would cost more than receiving it.
  auto script = std::make_shared<Script>();
  script->steps = {{.bytes = pattern(4096, 3)}};
  auto ahead = over(script, 64 * 1024, 100ms, 4096);
  std::vector<char> buf(64 * 1024);
  auto n = ahead.read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 4096u);
  n = ahead.read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  for (auto id : script->askedOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ReadAhead, ConsecutiveBodiesAreReceivedOnOneKeptThread) {
  // Starting a thread per body cost a release of thousands of files seconds.
  std::vector<std::thread::id> receivedOn;
  for (int body = 0; body < 3; ++body) {
    auto script = std::make_shared<Script>();
    script->steps = {{.bytes = "head"}, {.bytes = pattern(100000, body)}};
    std::weak_ptr<Script> watch = script;
    {
      auto ahead = over(script, 64 * 1024, 10s);
      std::vector<char> buf(64 * 1024);
      for (;;) {
        auto n = ahead.read(buf.data(), buf.size());
        ASSERT_TRUE(n.ok());
        if (*n == 0) break;
      }
      receivedOn.push_back(script->askedOn.back());
    }
    script.reset();
    // The thread lets go of the body's source once it is back to waiting; the
    // next body must find it there, however long the thread took to get back.
    for (int i = 0; i < 3000 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(watch.expired());
  }
  EXPECT_EQ(receivedOn[1], receivedOn[0]);
  EXPECT_EQ(receivedOn[2], receivedOn[0]);
}

TEST(ReadAhead, AReaderGoneDuringAStallLeavesAndTheSourceIsReleasedLater) {
  auto script = std::make_shared<Script>();
  script->steps = {
      {.bytes = "a"}, {.bytes = "b"}, {.bytes = {}, .stall = true}, {.bytes = pattern(1 << 20, 4)}};
  std::weak_ptr<Script> watch = script;
  {
    auto ahead = over(script, 64 * 1024, 20ms);
    script.reset();  // the source now holds the only reference
    std::vector<char> buf(16);
    std::size_t got = 0;
    while (got < 2) {
      auto n = ahead.read(buf.data(), buf.size());
      ASSERT_TRUE(n.ok());
      got += *n;
    }
    ASSERT_TRUE(watch.lock()->waitStalled());
  }  // leaving must not wait for the stalled source
  watch.lock()->open();
  // The receiver meets the reader's absence at its next step and ends,
  // releasing the source.
  for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace lumo
