/*
 * Pins the percent arithmetic and the planning with plain numbers and lambdas in place of files
 * and a server. Percentages are checked on percentOf directly, then through the running sum of
 * DownloadMeter. The planning tests hand planFetch a made-up in-place answer and check the places,
 * their order and the total; the threaded one takes the single-thread plan as its reference.
 */
#include "update/sync_plan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumo {
namespace {

// 299 of 400 is 74.75 and gives 74. In the rows with INT64_MAX as done, done × 100 leaves the
// 64-bit range and the wider division is used; INT64_MAX over 2^62 is just under 2, hence 199 and
// not 200.
TEST(SyncPlan, PercentIsTruncatedAtEveryBoundaryAndNotClamped) {
  const struct {
    std::int64_t done, total, percent;
  } cases[] = {
      {0, 400, 0},
      {1, 400, 0},
      {3, 400, 0},
      {4, 400, 1},
      {299, 400, 74},
      {300, 400, 75},
      {301, 400, 75},
      {303, 400, 75},
      {399, 400, 99},
      {400, 400, 100},
      {401, 400, 100},
      {500, 400, 125},
      {1, 3, 33},
      {2, 3, 66},
      {0, 0, 0},
      {5, 0, 0},
      {5, -1, 0},
      {INT64_MAX, INT64_MAX, 100},
      {INT64_MAX / 2, INT64_MAX, 49},
      {INT64_MAX, 1LL << 62, 199},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percentOf(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(SyncPlan, MeterReportsOnlyWhenTheTotalGivesAPercent) {
  // Files of 300 and 100 bytes: 0 before the first, 75 before the second, 100 last.
  DownloadMeter meter(400);
  EXPECT_EQ(meter.percent(), 0);
  EXPECT_EQ(meter.add(299), 74);
  EXPECT_EQ(meter.add(1), 75);
  EXPECT_EQ(meter.percent(), 75);
  EXPECT_EQ(meter.add(99), 99);
  EXPECT_EQ(meter.add(1), 100);
  EXPECT_EQ(meter.add(100), 125) << "a server sending more than listed passes 100";

  DownloadMeter empty(0);  // only empty files
  EXPECT_EQ(empty.add(10), std::nullopt);
  EXPECT_EQ(empty.percent(), 0);
}

TEST(SyncPlan, PlanKeepsManifestOrderAndSaturatesTheTotal) {
  manifest m{"1", "", {{"a", 300, "x"}, {"b", 5, "x"}, {"c", 100, "x"}}};
  // Needs no lock: planFetch defaults to one thread, so the questions are asked on this one.
  std::vector<std::string> asked;
  FetchPlan plan = planFetch(m, [&](const file& f) {
    asked.push_back(f.path);
    return f.path == "b";
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files, (std::vector<std::size_t>{0, 2}));
  // 300 + 100; the 5 bytes of "b" are not counted because it is in place.
  EXPECT_EQ(plan.total, 400);

  // Once saturated, the total must stay so: in the last row 1 + INT64_MAX overflows, and adding 7
  // overflows again.
  const struct {
    std::vector<std::int64_t> sizes;
    std::int64_t total;
  } totals[] = {
      {{}, 0},
      {{0, 0}, 0},
      {{INT64_MAX, INT64_MAX}, INT64_MAX},
      {{1, INT64_MAX, 7}, INT64_MAX},
  };
  for (const auto& t : totals) {
    manifest big;
    for (std::int64_t size : t.sizes) big.files.push_back({"f", size, "x"});
    EXPECT_EQ(planFetch(big, [](const file&) { return false; }).total, t.total);
  }
}

TEST(SyncPlan, PlanOnManyThreadsIsTheOneByOnePlan) {
  manifest m;
  // Appended rather than "f" + to_string(i): GCC 12 warns (-Wrestrict) about
  // its own inlined insert-at-front there.
  for (int i = 0; i < 1000; ++i)
    m.files.push_back({std::string("f").append(std::to_string(i)), i, "x"});
  // Answers that differ from file to file and take uneven time, so threads
  // finish out of order. (A sleep would cost a whole timer tick on Windows.)
  auto inPlace = [](const file& f) {
    // The size equals the file's index, so the answer and the number of yields depend on the file
    // alone, not on the thread that asks.
    const auto h = static_cast<unsigned>(f.size) * 2654435761u;
    for (unsigned k = h % 5; k > 0; --k) std::this_thread::yield();
    return h % 3 != 0;
  };
  const FetchPlan one = planFetch(m, inPlace);
  // Guards the test itself: with a nearly empty plan, a wrong order could go unnoticed.
  ASSERT_GT(one.files.size(), 250u);
  // 5000 is more than the 1000 files; planFetch caps the threads at the number of files.
  for (unsigned threads : {2u, 8u, 5000u}) {
    std::vector<std::atomic<int>> asked(m.files.size());
    FetchPlan many = planFetch(
        m,
        [&](const file& f) {
          asked[static_cast<std::size_t>(f.size)]++;
          return inPlace(f);
        },
        threads);
    EXPECT_EQ(many.files, one.files) << threads << " threads";
    EXPECT_EQ(many.total, one.total);
    for (const auto& n : asked) ASSERT_EQ(n.load(), 1) << "each file asked exactly once";
  }
  manifest none;
  EXPECT_TRUE(planFetch(none, inPlace, 8).files.empty());
}

// 0 is what hardware_concurrency() returns when the count is unknown; the caller's own thread
// still has to work, hence 1.
TEST(SyncPlan, ComparisonThreadsFollowTheCoresUpToEight) {
  const struct { unsigned cores, threads; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(comparisonThreads(c.cores), c.threads) << c.cores;
}

}  // namespace
}  // namespace lumo
