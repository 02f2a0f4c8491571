#include "service/event_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An event log in memory with a clock of its own.
class FakeEventLog : public EventLog {
 public:
  std::uint64_t now = 1'700'000'000;
  std::vector<PastEvent> events;  // oldest first
  bool refuse = false;

  std::vector<PastEvent> recent(std::uint64_t seconds) override {
    std::vector<PastEvent> out;
    for (auto it = events.rbegin(); it != events.rend() && it->time + seconds >= now; ++it)
      out.push_back(*it);
    return out;
  }
  Status report(const std::string& text) override {
    if (refuse) return Error("не записать в журнал событий: Access is denied.");
    events.push_back({now, text});
    return {};
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.text);
    return out;
  }
};

constexpr const char* kDir = "C:\\ProgramData\\morvik.lumo";

// A service restarted every few seconds by its recovery actions reports the
// same cause once an hour; another cause is reported at once.
TEST(EventReport, OncePerHourForTheSameCause) {
  const Error foreign(
      "папка C:\\ProgramData\\morvik.lumo небезопасна (чужой владелец S-1-5-21-1-2-3-1001), а прав "
      "администратора нет");
  const Error full(
      "не создать папку C:\\ProgramData\\morvik.lumo\\app: There is not enough space on the disk.");
  const std::string first = unusableFolderText(kDir, foreign);
  EXPECT_NE(first.find(kDir), std::string::npos);
  EXPECT_NE(first.find(foreign.message()), std::string::npos);

  FakeEventLog log;
  reportUnusableFolder(log, kDir, foreign);
  for (std::uint64_t step : {5u, 15u, 60u, 1800u}) {
    log.now += step;
    reportUnusableFolder(log, kDir, foreign);
  }
  EXPECT_THAT(log.texts(), ElementsAre(first));

  reportUnusableFolder(log, kDir, full);
  EXPECT_THAT(log.texts(), ElementsAre(first, unusableFolderText(kDir, full)));

  log.now = log.events.front().time + kEventQuietSeconds + 1;
  reportUnusableFolder(log, kDir, foreign);
  EXPECT_EQ(log.texts().size(), 3u);
  EXPECT_EQ(log.texts().back(), first);
}

TEST(EventReport, ARefusingLogIsNoFailure) {
  FakeEventLog log;
  log.refuse = true;
  reportUnusableFolder(log, kDir, Error("x"));
  EXPECT_THAT(log.events, IsEmpty());
}

}  // namespace
}  // namespace lumo
