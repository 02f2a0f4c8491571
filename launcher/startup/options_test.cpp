/*
 * Tables of cases for the option, server address and data folder choices. The inputs are given in
 * full in each row, so the results do not depend on the machine's environment.
 */
#include "startup/options.h"

#include <gtest/gtest.h>

namespace lumo {

TEST(Options, WindowlessOnlyForExactOptionsAfterTheProgramPath) {
  struct {
    Args args;
    bool want;
  } cases[] = {
      {{"l.exe"}, false},
      {{"l.exe", "--install"}, true},
      {{"l.exe", "a", "b", "--uninstall"}, true},
      {{"l.exe", "--service"}, true},
      {{"l.exe", "--Install"}, false},
      {{"l.exe", "--install=1"}, false},
      {{"l.exe", "--inst"}, false},
      {{"--service"}, false},
      {{"--service", "--console"}, false},
  };
  // The last argument is printed on a failure to help find the row.
  for (const auto& c : cases) EXPECT_EQ(serviceLikeRun(c.args), c.want) << c.args.back();
  EXPECT_TRUE(hasOption({"l", "--console"}, "--console"));
  EXPECT_FALSE(hasOption({"--console"}, "--console"));
  EXPECT_FALSE(hasOption({"l", "x--console"}, "--console"));
}

TEST(Options, Relay) {
  const std::string def = "https://default";
  struct {
    std::string env;
    Args args;
    std::string want;
  } cases[] = {
      {"", {"l"}, def},
      {"https://env", {"l", "--relay", "https://arg"}, "https://env"},
      {"", {"l", "--relay", "https://a", "--relay=https://b"}, "https://a"},
      {"", {"l", "--relay=https://b", "--relay", "https://a"}, "https://b"},
      {"", {"l", "x", "--relay"}, def},
      {"", {"l", "--relay="}, ""},
      {"", {"l", "--relay", ""}, ""},
      {"", {"l", "--relay", "--service"}, "--service"},
      {"", {"--relay=https://zero"}, "https://zero"},
      {"", {"l", "--RELAY=x"}, def},
  };
  // Rows have no names here; a failure shows just the two addresses.
  for (const auto& c : cases) EXPECT_EQ(pickRelay(c.env, c.args, def), c.want);
}

TEST(Options, RootDir) {
  struct {
    bool machine;
    std::string pd, lad, up, want;
  } cases[] = {
      {true, "C:\\ProgramData", "C:\\L", "C:\\U", "C:\\ProgramData\\morvik.lumo"},
      {false, "C:\\ProgramData", "C:\\Users\\Иван\\AppData\\Local", "C:\\U",
       "C:\\Users\\Иван\\AppData\\Local\\morvik.lumo"},
      {true, "", "C:\\L", "C:\\U", "C:\\L\\morvik.lumo"},
      {false, "C:\\P", "", "C:\\Users\\Иван", "C:\\Users\\Иван\\.morvik.lumo"},
      {false, "", "", "", ".morvik.lumo"},
  };
  // The third row is machine-wide with no ProgramData and must land in "C:\L"; the last has no
  // folder at all and gets the bare relative name.
  for (const auto& c : cases) EXPECT_EQ(pickRootDir(c.machine, c.pd, c.lad, c.up), c.want);
}

}  // namespace lumo
