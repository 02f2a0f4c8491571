#include "update/parallel_downloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.h"
#include "base/sync.h"

namespace lumo {
namespace {

TEST(DownloadSchedule, NamesClashLetterCaseAsideAndWithAnotherFilesPartialFile) {
  const struct {
    const char *a, *b;
    bool clash;
  } cases[] = {
      {"Bin/App.DLL", "bin/app.dll", true},
      {"Ёлка.txt", "ёлка.TXT", true},
      {"a/../b.dll", "B.dll", true},  // the same file once cleaned
      {"a.dll", "a.dll.part", true},  // the second is named like the first's partial file
      {"A.DLL.PART", "a.dll", true},
      {"a.dll", "a.dll.partial", false},
      {"a.dll", "b.dll", false},
      {"a.dll.part", "a.dll.part.part", true},
      {"d/a.dll", "a.dll", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesClash(downloadNames(c.a), downloadNames(c.b)), c.clash) << c.a << " " << c.b;
    EXPECT_EQ(namesClash(downloadNames(c.b), downloadNames(c.a)), c.clash) << c.b << " " << c.a;
  }
}

// Files start in plan order, no more than the limit at once; a file that
// clashes with one in flight waits, and the files after it with it.
TEST(DownloadSchedule, StartsInOrderUpToTheLimitAndAClashWaits) {
  const std::vector<std::string> paths = {"a", "b", "A", "c", "d"};
  std::vector<std::size_t> asked;
  DownloadSchedule s(paths.size(), 2, [&](std::size_t i) {
    asked.push_back(i);
    return downloadNames(paths[i]);
  });
  EXPECT_EQ(s.start(), 0u);
  EXPECT_EQ(s.start(), 1u);
  EXPECT_EQ(s.start(), std::nullopt) << "the limit";
  s.ended(1);
  EXPECT_EQ(s.start(), std::nullopt) << "\"A\" waits for \"a\", and \"c\" behind it";
  EXPECT_EQ(s.inFlight(), 1u);
  s.ended(0);
  EXPECT_EQ(s.start(), 2u);
  EXPECT_EQ(s.start(), 3u);
  EXPECT_EQ(s.start(), std::nullopt);
  s.stopStarting();
  s.ended(2);
  EXPECT_EQ(s.start(), std::nullopt) << "nothing starts once stopped";
  EXPECT_FALSE(s.done()) << "one still in flight";
  s.ended(3);
  EXPECT_TRUE(s.done());
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3}))
      << "names asked for once each, when next";
}

TEST(DownloadProgress, NeitherTheFileShownNorThePercentGoesBackwards) {
  const std::vector<std::int64_t> sizes = {100, 100, 200};
  DownloadProgress p(sizes.size(), 400, [&](std::size_t i) { return sizes[i]; });
  EXPECT_EQ(p.change(), (ProgressPoint{0, 0}));
  EXPECT_EQ(p.change(), std::nullopt) << "nothing new";
  p.reached(2, 200);  // the last file arrives first
  p.completed(2);
  EXPECT_EQ(p.change(), (ProgressPoint{0, 50})) << "shown: the first file not complete";
  p.reached(1, 60);
  p.reached(1, 10);  // started afresh: what it held stays counted
  EXPECT_EQ(p.now(), (ProgressPoint{0, 65}));
  p.reached(0, 1000);  // more than listed counts as the listed size
  EXPECT_EQ(p.now(), (ProgressPoint{0, 90}));
  p.completed(0);
  EXPECT_EQ(p.now(), (ProgressPoint{1, 90})) << "file 2 is next, file 3 done already";
  p.reached(1, 100);
  p.completed(1);
  EXPECT_EQ(p.now(), (ProgressPoint{2, 100})) << "all done: the last file stays shown";
  p.reached(1, 500);
  EXPECT_EQ(p.now().percent, 100) << "a completed file counts no more";
}

TEST(DownloadProgress, AFailureShowsTheFailedFileAndEmptyFilesGiveNoPercent) {
  DownloadProgress p(4, 0, [](std::size_t) { return std::int64_t{0}; });
  p.reached(0, 5);
  p.completed(0);
  EXPECT_EQ(p.now(), (ProgressPoint{1, 0}));
  p.failed(3);
  EXPECT_EQ(p.now(), (ProgressPoint{3, 0}));
}

// A job that hands over its bytes piece by piece and ends as it is told.
struct Script {
  std::vector<std::int64_t> sizes;
  std::vector<std::string> paths;
  // Per place: what the job does once it has handed over its bytes.
  std::function<Status(std::size_t place, DownloadTicket&)> end = [](std::size_t, DownloadTicket&) {
    return Status{};
  };
  std::vector<ProgressPoint> shown;
  std::mutex mu;
  std::vector<std::size_t> started;
  std::size_t mostInFlight = kMostInFlight;
  // Unless a test says otherwise, a failure waits for every download it cut
  // short, so that what they hand over does not depend on the machine's pace.
  std::optional<std::chrono::milliseconds> cutWait;

  Status run(std::stop_token stop = {}) {
    DownloadRun r;
    r.count = sizes.size();
    for (auto s : sizes) r.total += s;
    r.sizeOf = [this](std::size_t i) { return sizes[i]; };
    r.namesOf = [this](std::size_t i) {
      return downloadNames(paths.empty() ? std::to_string(i) : paths[i]);
    };
    r.jobFor = [this](std::size_t place) -> DownloadJob {
      {
        std::lock_guard lock(mu);
        started.push_back(place);
      }
      return [this, place](DownloadTicket& t) -> Status {
        for (std::int64_t at = 0; at < sizes[place];) {
          at = std::min(sizes[place], at + 7);
          t.reached(at);
        }
        return end(place, t);
      };
    };
    r.show = [this](const ProgressPoint& p) { shown.push_back(p); };
    r.mostInFlight = mostInFlight;
    r.cutWait = cutWait;
    r.stop = std::move(stop);
    return runDownloads(r);
  }
};

// Waits until the run tells the job to give up.
Status untilInterrupted(DownloadTicket& t) {
  for (;;) {
    Status why = t.interruption();
    if (why.failed()) return why;
    std::this_thread::yield();
  }
}

void expectNeverBackwards(const std::vector<ProgressPoint>& shown) {
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i].place, shown[i - 1].place) << i;
    EXPECT_GE(shown[i].percent, shown[i - 1].percent) << i;
  }
}

TEST(ParallelDownloads, EveryFileAndTheFiguresOnlyGoForward) {
  Script s;
  for (int i = 0; i < 60; ++i) s.sizes.push_back(10 + i * 3);
  ASSERT_TRUE(s.run().ok());
  ASSERT_FALSE(s.shown.empty());
  EXPECT_EQ(s.shown.front(), (ProgressPoint{0, 0}));
  EXPECT_EQ(s.shown.back(), (ProgressPoint{59, 100}));
  expectNeverBackwards(s.shown);
  for (std::size_t i = 0; i < s.started.size(); ++i) EXPECT_EQ(s.started[i], i) << "plan order";
}

// Files 0 and 1 succeed, so 4 and 5 start; 5 fails by itself at once. That
// cuts 2, 3 and 4 short, but 2 fails by itself in the same moment: being
// earlier in the plan, its error is the run's, and it is shown last.
TEST(ParallelDownloads, AFailureStopsTheStartsAndTheEarliestFileThatFailedByItselfIsReported) {
  Script s;
  s.sizes.assign(10, 50);
  s.mostInFlight = 4;
  s.end = [](std::size_t place, DownloadTicket& t) -> Status {
    switch (place) {
      case 0:
      case 1: return {};
      case 5: return Error("5.bin: отпечаток не совпал");
      case 2: {
        (void)untilInterrupted(t);
        return Error("2.bin: соединение оборвалось");
      }
      default: return untilInterrupted(t);
    }
  };
  const Status err = s.run();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "2.bin: соединение оборвалось");
  EXPECT_EQ(s.shown.back().place, 2u);
  expectNeverBackwards(s.shown);
  std::sort(s.started.begin(), s.started.end());
  EXPECT_EQ(s.started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5})) << "nothing after the failure";
}

// A download whose server has stalled does not see the cut until its read
// ends. The failure beside it is returned once the run's wait for the cut
// downloads is over (none here), and the stalled one ends by itself later.
TEST(ParallelDownloads, AFailureIsNotHeldBackByADownloadThatDoesNotEnd) {
  Script s;
  s.sizes = {10, 10};
  s.cutWait = std::chrono::milliseconds(0);
  Mutex mu;
  CondVar changed;
  bool released = false, stalledEnded = false;
  s.end = [&](std::size_t place, DownloadTicket& t) -> Status {
    if (place == 1) return Error("1.bin: отпечаток не совпал");
    {
      // Bounded only so that a run that waits for it fails instead of hanging.
      std::unique_lock lock(mu);
      changed.wait_until(lock, CondVar::Clock::now() + std::chrono::seconds(60),
                         [&] { return released; });
    }
    Status why = untilInterrupted(t);
    std::lock_guard lock(mu);
    stalledEnded = true;
    changed.notify_all();
    return why;
  };
  const Status err = s.run();
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(stalledEnded) << "returned while the stalled download still waits";
    released = true;
    changed.notify_all();
  }
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "1.bin: отпечаток не совпал");
  EXPECT_EQ(s.shown.back().place, 1u);
  std::unique_lock lock(mu);
  changed.wait(lock, [&] { return stalledEnded; });
}

TEST(ParallelDownloads, NamesThatFoldToOnePathAreNeverInFlightTogether) {
  Script s;
  s.paths = {"Data/A.bin", "x", "data/a.BIN", "data/a.bin.part", "y", "DATA/A.BIN"};
  s.sizes.assign(s.paths.size(), 20);
  std::mutex mu;
  std::map<std::string, int> inFlight;
  std::vector<std::string> clashes;
  s.end = [&](std::size_t place, DownloadTicket&) -> Status {
    const std::string key = downloadNames(s.paths[place]).target;
    const std::string base = key.ends_with(".part") ? key.substr(0, key.size() - 5) : key;
    {
      std::lock_guard lock(mu);
      if (inFlight[base]++ > 0) clashes.push_back(s.paths[place]);
    }
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    std::lock_guard lock(mu);
    --inFlight[base];
    return {};
  };
  ASSERT_TRUE(s.run().ok());
  EXPECT_TRUE(clashes.empty()) << clashes.front();
  for (std::size_t i = 0; i < s.started.size(); ++i) EXPECT_EQ(s.started[i], i) << "plan order";
}

// With 16 in flight a stop returns at once; every download sees it at its next
// piece and ends by itself.
TEST(ParallelDownloads, AStopEndsTheRunWithSixteenInFlight) {
  Script s;
  s.sizes.assign(40, 30);
  std::stop_source stop;
  std::atomic<int> running{0}, ended{0};
  Mutex mu;
  CondVar allEnded;
  s.end = [&](std::size_t, DownloadTicket& t) -> Status {
    if (++running == static_cast<int>(kMostInFlight)) stop.request_stop();
    Status why = untilInterrupted(t);
    std::lock_guard lock(mu);
    ++ended;
    allEnded.notify_all();
    return why;
  };
  const Status err = s.run(stop.get_token());
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(isStopRequest(err.error())) << err.error().message();
  std::unique_lock lock(mu);
  allEnded.wait(lock, [&] { return ended == running; });
  EXPECT_EQ(running.load(), static_cast<int>(kMostInFlight));
  EXPECT_EQ(s.started.size(), kMostInFlight);
}

}  // namespace
}  // namespace lumo
