// The real launcher against nginx over https://localhost: once with a
// certificate from a CA the machine trusts for this run, once from one it
// does not. The ctest fixture (https_server.sh) starts nginx and withdraws the
// CA afterwards.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "publish/publish.h"
#include "support/files.h"

namespace lumo::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Installs a release over TLS and checks that trust in the server's certificate decides the
// outcome. Both tests publish one shared tree into the folder nginx serves, take a listener's
// address from relay() and start the launcher through runAgainst(). They first require a non-empty
// ports file, because without it relay() would build an address with no port.
const std::string kServerDir = LUMO_HTTPS_DIR;

enum Listener { kTrusted = 0, kUntrusted = 1 };

// "https://localhost:<port>" of the listener.
std::string relay(Listener which) {
  std::istringstream ports(readText(joinPath(kServerDir, "ports")));
  std::string good, bad;
  ports >> good >> bad;
  return "https://localhost:" + (which == kTrusted ? good : bad);
}

// The tree each listener serves (https_server.sh), one for each test: the two
// run side by side, and two publishers in one tree at once fight over its work
// folder.
std::string siteOf(Listener which) {
  return joinPath(kServerDir, which == kTrusted ? "www" : "www-untrusted");
}
std::string productOf(Listener which) { return siteOf(which) + "-product"; }

using lumo::testing::put;

// Publishes a release into the tree the listener serves.
void publishFor(Listener which) {
  const std::string product = productOf(which);
  put(joinPath(product, "prog.exe"), readText(joinPath(binDir(), "lumo_product_fixture.exe")));
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
  put(joinPath(product, "Данные\\big.bin"), big);
  put(joinPath(product, "a b\\text.json"), std::string(20000, '{'));
  publish::Options o;
  o.product = std::filesystem::path(utf16(product).value());
  o.out = std::filesystem::path(utf16(siteOf(which)).value());
  o.version = "https-1";
  o.entry = "prog.exe";
  std::ostringstream warnings;
  Status s = publish::publishTree(o, warnings);
  ASSERT_TRUE(s.ok()) << s.error().message();
}

RunResult runAgainst(const LauncherCase& c, const std::string& server) {
  RunOptions o;
  o.env[kRelayVariable] = server;
  o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
  return c.run(o);
}

TEST(HttpsE2E, InstallsFromATrustedServer) {
  ASSERT_FALSE(readText(joinPath(kServerDir, "ports")).empty()) << "nginx fixture did not start";
  publishFor(kTrusted);
  LauncherCase c("https");
  RunResult r = runAgainst(c, relay(kTrusted) + "/");
  EXPECT_THAT(r.boxes, IsEmpty());
  const std::string app = joinPath(c.machineDataDir(), "app");
  EXPECT_TRUE(readText(joinPath(app, "Данные\\big.bin")) ==
              readText(joinPath(productOf(kTrusted), "Данные\\big.bin")));
  EXPECT_EQ(readText(joinPath(app, "a b\\text.json")), std::string(20000, '{'));
  EXPECT_THAT(logMessages(c.machineDataDir()), Contains("обновление завершено, версия https-1"));
  EXPECT_TRUE(fileExists(joinPath(c.root(), "record.json")));
}

TEST(HttpsE2E, RefusesAServerWhoseCertificateNobodyTrusts) {
  ASSERT_FALSE(readText(joinPath(kServerDir, "ports")).empty()) << "nginx fixture did not start";
  publishFor(kUntrusted);
  LauncherCase c("https-untrusted");
  RunResult r = runAgainst(c, relay(kUntrusted));
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_THAT(r.boxes[0].text,
              StartsWith("программа ещё не установлена, а связи с сервером нет: GET " +
                         relay(kUntrusted) + "/get/manifest.json: "));
  EXPECT_THAT(listDir(joinPath(c.machineDataDir(), "app")), IsEmpty());
  EXPECT_FALSE(fileExists(joinPath(c.machineDataDir(), "manifest.json")));
}

}  // namespace
}  // namespace lumo::e2e
