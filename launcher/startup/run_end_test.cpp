/*
 * Runs endOfRun through its outcomes with plain Status values, and lambdas in place of the disk
 * lookup: success, failure with and without the entry program, and a stop request. The lambdas
 * count their calls, which pins down when the lookup happens.
 */
#include "startup/run_end.h"

#include <gtest/gtest.h>

#include "base/stop.h"

namespace lumo {
namespace {

TEST(RunEnd, FallsBackToAnEarlierInstallationOrReportsNothingInstalled) {
  int asked = 0;
  // The comma expression counts the call first and then yields the answer, so one counter covers
  // both lambdas.
  const auto present = [&] { return ++asked, true; };
  const auto missing = [&] { return ++asked, false; };

  RunEnding ok = endOfRun(Status(), missing);
  EXPECT_EQ(asked, 0) << "the entry program is looked for only after a failure";
  EXPECT_FALSE(ok.nothingInstalled);
  EXPECT_FALSE(ok.window);
  EXPECT_TRUE(ok.writeUpToDateStatus);

  const Status err = wrap("a.dll", Error("отпечаток не совпал"));
  RunEnding fallBack = endOfRun(err, present);
  EXPECT_FALSE(fallBack.nothingInstalled);
  ASSERT_TRUE(fallBack.window);
  EXPECT_EQ(fallBack.window->title, "Запускаем");
  EXPECT_EQ(fallBack.window->detail, "Обновиться не вышло — работаем на текущей версии");
  EXPECT_EQ(fallBack.window->percent, 100);
  EXPECT_TRUE(fallBack.writeUpToDateStatus);

  RunEnding none = endOfRun(err, missing);
  EXPECT_TRUE(none.nothingInstalled);
  ASSERT_TRUE(none.window);
  EXPECT_EQ(none.window->title, "Не удалось установить");
  EXPECT_EQ(none.window->detail, "Нет связи с сервером поддержки");
  EXPECT_EQ(none.window->percent, 0);
  EXPECT_FALSE(none.writeUpToDateStatus);
  // One lookup for each of the two failed runs; the successful one added none.
  EXPECT_EQ(asked, 2);
}

TEST(RunEnd, AStoppedRunReportsNothingWhetherOrNotSomethingIsInstalled) {
  // Wrapped like a per-file error, the stop request must still be recognised beneath the added
  // path.
  const Status stopped = wrap("data/b.bin", stopRequestError());
  for (bool installed : {true, false}) {
    const RunEnding end = endOfRun(stopped, [&] { return installed; });
    EXPECT_FALSE(end.nothingInstalled) << installed;
    EXPECT_FALSE(end.window) << installed;
    EXPECT_FALSE(end.writeUpToDateStatus) << installed;
  }
}

}  // namespace
}  // namespace lumo
