// A signed launcher build is an ordinary launcher to Windows and to the
// launcher itself: published as the server's build, it replaces an unsigned
// installed launcher by self-update, and then runs and starts the product.
// The signed file comes from the signing test (sign_test.sh).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/product_names.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "e2e/published.h"

namespace lumo::e2e {
namespace {

using ::testing::IsEmpty;

TEST(SignedLauncher, ReplacesAnUnsignedOneBySelfUpdateAndRuns) {
  const std::string signedBuild = readText(LUMO_SIGNED_LAUNCHER);
  ASSERT_FALSE(signedBuild.empty()) << "no signed launcher at " << LUMO_SIGNED_LAUNCHER;
  const std::string unsignedBuild = readText(launcherExe());
  ASSERT_NE(signedBuild, unsignedBuild);

  LauncherCase c("signed");
  const std::string data = c.machineDataDir(), installed = joinPath(data, kInstalledName);
  const std::string setup = joinPath(joinPath(c.root(), "Downloads"), kSetupName);
  ASSERT_TRUE(makeDirs(parentDir(setup)).ok());
  ASSERT_TRUE(writeFile(setup, unsignedBuild).ok());
  PublishedServer pub(joinPath(c.root(), "server"), signedBuild);
  RunOptions o;
  o.env[kRelayVariable] = pub.server().base();
  o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");

  // The unsigned copy installs itself, then swaps in the published signed build.
  o.exe = setup;
  RunResult r = c.run(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_THAT(r.boxes, IsEmpty());
  EXPECT_TRUE(readText(installed) == signedBuild) << "the installed launcher is the signed build";

  // The signed launcher runs: it finds itself up to date and starts the product.
  DeleteFileW(utf16(joinPath(c.root(), "record.json")).value().c_str());
  const std::size_t before = pub.server().requests().size();
  o.exe = installed;
  r = c.run(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_THAT(r.boxes, IsEmpty());
  auto requests = pub.server().requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
  EXPECT_THAT(requests, ::testing::Contains("/get/version"));
  EXPECT_THAT(requests, ::testing::Not(::testing::Contains(std::string("/get/") + kSetupName)))
      << "the signed build is what the server has";
  EXPECT_TRUE(fileExists(joinPath(c.root(), "record.json"))) << "the product was started";
  EXPECT_TRUE(readText(installed) == signedBuild);
  EXPECT_THAT(logMessages(data), ::testing::Contains("обновление завершено, версия 7"));
}

}  // namespace
}  // namespace lumo::e2e
