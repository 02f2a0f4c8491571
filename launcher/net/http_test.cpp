#include "net/http.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "net/endpoint.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace lumo {

using testing::FaultServer;

namespace {

Result<std::string> fetch(const std::string& url,
                          std::chrono::milliseconds timeout = kManifestTimeout) {
  auto reply = httpGetOk(url, timeout);
  if (!reply.ok()) return reply.error();
  return readUpTo(**reply, std::size_t{1} << 30);
}

}  // namespace

TEST(Http, ReadsTheWholeBodyThroughTheEscapedPath) {
  TempDir tmp;
  ASSERT_TRUE(makeDirs(joinPath(tmp.path(), "get\\files\\Мои файлы")).ok());
  std::string big(700000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(writeFile(joinPath(tmp.path(), "get\\files\\Мои файлы\\a b%.bin"), big).ok());
  FaultServer server(tmp.path());

  auto reply = httpGet(fileURL(server.base() + "//", "Мои файлы/a b%.bin"), kFileTimeout);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ((*reply)->status(), 200);
  EXPECT_EQ((*reply)->statusText(), "200 OK");
  auto body = readUpTo(**reply, big.size());
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_TRUE(*body == big);
  EXPECT_EQ(server.requests().back(), "/get/files/Мои файлы/a b%.bin");
}

TEST(Http, StatusOtherThan200FailsWithTheStatusLine) {
  TempDir tmp;
  FaultServer server(tmp.path());
  struct Case {
    int status;
    const char* reason;
    const char* want;
  };
  const Case cases[] = {{404, "Not Found", "сервер ответил 404 Not Found"},
                        {503, "Service Unavailable", "сервер ответил 503 Service Unavailable"},
                        {204, "No Content", "сервер ответил 204 No Content"}};
  for (const Case& c : cases) {
    server.set("/x", testing::statusFault(c.status, c.reason, "a body that is not read"));
    auto reply = httpGetOk(server.base() + "/x", kManifestTimeout);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), c.want);
    EXPECT_EQ(reply.error().kind(), ErrorKind::replyStatus);
    EXPECT_EQ(reply.error().code(), c.status);
  }
  // The raw client hands out any status with its body, for the version query.
  server.set("/x", testing::statusFault(404, "Not Found", "gone"));
  auto raw = httpGet(server.base() + "/x", kManifestTimeout);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ((*raw)->status(), 404);
  EXPECT_EQ(*readUpTo(**raw, 1 << 20), "gone");
}

TEST(Http, ABodyCutShortIsAnErrorNotAnEnd) {
  TempDir tmp;
  FaultServer server(tmp.path());
  server.set("/x", testing::cutFault(40000, std::string(100000, 'x')));
  auto body = fetch(server.base() + "/x");
  EXPECT_FALSE(body.ok()) << "got " << body->size() << " bytes";
}

TEST(Http, ASlowLinkIsHandedOutSeveralTimesASecond) {
  TempDir tmp;
  FaultServer server(tmp.path());
  // 40 KB over about 2 s: a read into a large buffer would otherwise wait for
  // the whole body, and the progress bar would not move until the end.
  std::string body(40000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  testing::Fault slow = testing::bodyFault(body);
  slow.trickleBytes = 1000;
  slow.trickleMs = 50;
  server.set("/slow", slow);
  auto reply = httpGetOk(server.base() + "/slow", kFileTimeout);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  std::vector<char> buf(256 * 1024);
  std::string got;
  int deliveries = 0;
  for (;;) {
    auto n = (*reply)->read(buf.data(), buf.size());
    ASSERT_TRUE(n.ok()) << n.error().message();
    if (*n == 0) break;
    ++deliveries;
    got.append(buf.data(), *n);
  }
  EXPECT_TRUE(got == body);
  // About 20 at one per 100 ms; few enough to hold on a loaded machine.
  EXPECT_GE(deliveries, 5);
}

TEST(Http, TheDeadlineCoversTheBody) {
  TempDir tmp;
  FaultServer server(tmp.path());
  server.set("/stall", testing::stallFault());
  auto start = std::chrono::steady_clock::now();
  auto reply = httpGet(server.base() + "/stall", std::chrono::milliseconds(1500));
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().message().find("GET " + server.base() + "/stall: "), std::string::npos)
      << reply.error().message();
  // Generous: only shows that the bound holds at all, not how tight it is.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // Headers and part of the body arrive in time, then nothing more.
  testing::Fault dribble = testing::cutFault(1000, std::string(5000, 'x'));
  dribble.stall = true;
  server.set("/dribble", dribble);
  start = std::chrono::steady_clock::now();
  auto body = fetch(server.base() + "/dribble", std::chrono::milliseconds(1500));
  EXPECT_FALSE(body.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A stop request ends a request whose server holds back its headers, and a
// read waiting on a body that stopped coming, instead of the deadline.
TEST(Http, AStopRequestEndsTheWaitForHeadersAndForTheBody) {
  TempDir tmp;
  FaultServer server(tmp.path());
  server.set("/stall", testing::stallFault());
  testing::Fault dribble = testing::cutFault(1000, std::string(5000, 'x'));
  dribble.stall = true;
  server.set("/dribble", dribble);
  for (const char* path : {"/stall", "/dribble"}) {
    SCOPED_TRACE(path);
    for (BodyReading reading : {BodyReading::ahead, BodyReading::inReader}) {
      std::stop_source stop;
      std::thread requester([&] {
        Sleep(500);
        stop.request_stop();
      });
      // Far longer than the test may take: only the stop can end it in time.
      Result<std::string> body = Error("not run");
      auto reply = httpGet(server.base() + path, kFileTimeout, reading, stop.get_token());
      if (reply.ok()) body = readUpTo(**reply, 1 << 20);
      requester.join();
      ASSERT_TRUE(!reply.ok() || !body.ok());
      const Error& why = reply.ok() ? body.error() : reply.error();
      EXPECT_TRUE(isStopRequest(why)) << why.message();
    }
  }
}

TEST(Http, TransportFailuresCarryTheSystemText) {
  auto reply = httpGet("http://127.0.0.1:9/x", kManifestTimeout);
  ASSERT_FALSE(reply.ok());
  const std::string& text = reply.error().message();
  EXPECT_EQ(text.rfind("GET http://127.0.0.1:9/x: ", 0), 0u) << text;
  EXPECT_EQ(text.find("ошибка 120"), std::string::npos) << "no system text: " << text;
  EXPECT_FALSE(httpGet("gopher://h/", kManifestTimeout).ok());
}

}  // namespace lumo
