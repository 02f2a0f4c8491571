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

const std::string kServerDir = LUMO_HTTPS_DIR;

// "https://localhost:<port>" of the trusted (0) or untrusted (1) listener.
std::string relay(int which) {
  std::istringstream ports(readText(joinPath(kServerDir, "ports")));
  std::string good, bad;
  ports >> good >> bad;
  return "https://localhost:" + (which == 0 ? good : bad);
}

using lumo::testing::put;

// Publishes once into the folder nginx serves.
void publishOnce() {
  static bool done = false;
  if (done) return;
  const std::string product = joinPath(kServerDir, "product");
  put(joinPath(product, "prog.exe"), readText(joinPath(binDir(), "lumo_product_fixture.exe")));
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
  put(joinPath(product, "Данные\\big.bin"), big);
  put(joinPath(product, "a b\\text.json"), std::string(20000, '{'));
  publish::Options o;
  o.product = std::filesystem::path(utf16(product).value());
  o.out = std::filesystem::path(utf16(joinPath(kServerDir, "www")).value());
  o.version = "https-1";
  o.entry = "prog.exe";
  std::ostringstream warnings;
  Status s = publish::publishTree(o, warnings);
  ASSERT_TRUE(s.ok()) << s.error().message();
  done = true;
}

RunResult runAgainst(const LauncherCase& c, const std::string& server) {
  RunOptions o;
  o.env[kRelayVariable] = server;
  o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
  return c.run(o);
}

TEST(HttpsE2E, InstallsFromATrustedServer) {
  ASSERT_FALSE(readText(joinPath(kServerDir, "ports")).empty()) << "nginx fixture did not start";
  publishOnce();
  LauncherCase c("https");
  RunResult r = runAgainst(c, relay(0) + "/");
  EXPECT_THAT(r.boxes, IsEmpty());
  const std::string app = joinPath(c.machineDataDir(), "app");
  EXPECT_TRUE(readText(joinPath(app, "Данные\\big.bin")) ==
              readText(joinPath(kServerDir, "product\\Данные\\big.bin")));
  EXPECT_EQ(readText(joinPath(app, "a b\\text.json")), std::string(20000, '{'));
  EXPECT_THAT(logMessages(c.machineDataDir()), Contains("обновление завершено, версия https-1"));
  EXPECT_TRUE(fileExists(joinPath(c.root(), "record.json")));
}

TEST(HttpsE2E, RefusesAServerWhoseCertificateNobodyTrusts) {
  ASSERT_FALSE(readText(joinPath(kServerDir, "ports")).empty()) << "nginx fixture did not start";
  publishOnce();
  LauncherCase c("https-untrusted");
  RunResult r = runAgainst(c, relay(1));
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_THAT(r.boxes[0].text,
              StartsWith("программа ещё не установлена, а связи с сервером нет: GET " + relay(1) +
                         "/get/manifest.json: "));
  EXPECT_THAT(listDir(joinPath(c.machineDataDir(), "app")), IsEmpty());
  EXPECT_FALSE(fileExists(joinPath(c.machineDataDir(), "manifest.json")));
}

}  // namespace
}  // namespace lumo::e2e
