#include "base/stop.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumo {
namespace {

using namespace std::chrono_literals;

TEST(Stop, ARequestEndsTheWaitAndIsToldApartFromAFailure) {
  std::stop_source source;
  std::thread requester([&] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  // Far longer than any test may take: only the request can end it.
  EXPECT_TRUE(stopWait(source.get_token(), 1h));
  requester.join();
  EXPECT_TRUE(stopWait(source.get_token(), 1h)) << "an earlier request ends it at once";

  const Status stopped = checkStop(source.get_token());
  ASSERT_TRUE(stopped.failed());
  EXPECT_TRUE(isStopRequest(wrap("data/b.bin", stopped.error())));
  EXPECT_FALSE(isStopRequest(Error("нет связи с сервером")));
  EXPECT_FALSE(isStopRequest(Error(stopped.error().message())))
      << "a failure is never taken for a stop by its text";
}

TEST(Stop, WithoutARequestTheWaitRunsItsTime) {
  std::stop_source source;
  EXPECT_FALSE(stopWait(source.get_token(), 20ms));
  EXPECT_FALSE(stopWait({}, 1ms)) << "a token nobody can stop";
  EXPECT_TRUE(checkStop(source.get_token()).ok());
  EXPECT_TRUE(checkStop({}).ok());
}

}  // namespace
}  // namespace lumo
