/*
 * Drives the mutex and condition variable through one hand-off, one timeout and a long
 * alternation. In the two-thread tests the mutex guards the state that the predicate reads, so a
 * change cannot slip in between the waiter's check and its sleep. Waiting releases that mutex,
 * which is what lets the other thread in.
 */
#include "base/sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumo {
namespace {

using namespace std::chrono_literals;

TEST(CondVar, AWaitEndsWhenTold) {
  Mutex mu;
  CondVar cv;
  bool ready = false;
  std::thread other([&] {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mu);
    ready = true;
    cv.notify_one();
  });
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_until(lock, CondVar::Clock::now() + 10s, [&] { return ready; }));
  // Released before the join, since after a timeout the other thread may still need this lock to
  // finish.
  lock.unlock();
  other.join();
}

TEST(CondVar, AWaitUntilATimeEndsThenNotBefore) {
  Mutex mu;
  CondVar cv;
  std::unique_lock lock(mu);
  const auto until = CondVar::Clock::now() + 50ms;
  EXPECT_FALSE(cv.wait_until(lock, until, [] { return false; }));
  EXPECT_GE(CondVar::Clock::now(), until);
  // The lock is held again on return.
  EXPECT_TRUE(lock.owns_lock());
}

TEST(CondVar, ManyHandOffsLoseNoWakeUp) {
  // Ping-pong between two threads: a lost wake-up hangs the test.
  Mutex mu;
  CondVar cv;
  int turn = 0;
  constexpr int kRounds = 20000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::unique_lock lock(mu);
      // Odd turns belong to this thread and even ones to the main loop, so neither can go twice in
      // a row.
      cv.wait(lock, [&] { return turn % 2 == 1; });
      ++turn;
      cv.notify_all();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return turn % 2 == 0; });
    ++turn;
    cv.notify_all();
  }
  other.join();
  EXPECT_EQ(turn, 2 * kRounds);
}

}  // namespace
}  // namespace lumo
