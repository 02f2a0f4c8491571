#include "progress/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumo {
namespace {

struct Recorder : WindowRequests {
  std::atomic<int> repaints{0}, closes{0};
  std::uintptr_t lastHwnd = 0;
  void repaint(std::uintptr_t h) override { ++repaints, lastHwnd = h; }
  void close(std::uintptr_t h) override { ++closes, lastHwnd = h; }
};

TEST(Progress, InitialValuesAndStorageUnchanged) {
  progressWindow p;
  auto s = p.read();
  EXPECT_EQ(s.title, "Проверяем обновления…");
  // The size counts UTF-8 bytes: 19 Cyrillic letters at two each, one space and three for the
  // ellipsis make 42.
  EXPECT_EQ(s.title.size(), 42u);
  EXPECT_EQ(s.detail, "");
  EXPECT_EQ(s.percent, 0);
  // Values outside 0 to 100 must come back as given, with no clamping on the way.
  for (std::int64_t pct : {250, -5}) {
    p.set("t", "", pct);
    EXPECT_EQ(p.read().percent, pct);
    EXPECT_EQ(p.read().detail, "");
  }
}

TEST(Progress, RequestsOnlyWhileAWindowExists) {
  Recorder r;
  progressWindow p(&r);
  p.set("a", "b", 1);
  p.close();
  EXPECT_EQ(r.repaints, 0);
  EXPECT_EQ(r.closes, 0);
  p.attach(0x1234);
  p.set("a", "b", 2);
  EXPECT_EQ(r.repaints, 1);
  p.close();
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(r.lastHwnd, 0x1234u);
  EXPECT_EQ(p.window(), 0x1234u);
  // Once the window is destroyed, nothing addresses its handle any more.
  p.detach();
  p.set("a", "b", 3);
  p.close();
  EXPECT_EQ(r.repaints, 1);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(p.window(), 0u);
  EXPECT_EQ(p.read().percent, 3);
}

TEST(Progress, ConcurrentReaderNeverSeesAMix) {
  progressWindow p;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  // The writer goes on until the reader has read many times while it wrote, so
  // the two overlap however the threads are scheduled (on two busy cores the
  // writer could otherwise finish before the reader first ran).
  std::thread writer([&] {
    for (std::int64_t i = 1; i < 20000 || reads < 1000; ++i) {
      std::string n = std::to_string(i);
      p.set("title " + n, "detail " + n, i);
    }
    stop = true;
  });
  while (!stop) {
    auto s = p.read();
    ++reads;
    if (s.percent == 0) {
      ASSERT_EQ(s.title, kCheckingTitle);
      continue;
    }
    const std::string n = std::to_string(s.percent);
    ASSERT_EQ(s.title, "title " + n);
    ASSERT_EQ(s.detail, "detail " + n);
  }
  writer.join();
  EXPECT_GE(reads, 1000);
}

}  // namespace
}  // namespace lumo
