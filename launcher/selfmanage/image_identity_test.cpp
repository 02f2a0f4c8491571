#include "selfmanage/image_identity.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

std::optional<std::string> drives(std::string_view drive) {
  if (drive == "C:") return std::string("\\Device\\HarddiskVolume3");
  if (drive == "Z:") return std::string("\\Device\\HarddiskVolume2");
  return std::nullopt;
}

// The names of a setup file in Downloads, as the handle and the mapping give
// them; Wine gives the mapping's with its drive letter.
TEST(CheckSameImage, OnlyTheNameOfTheSameFilePasses) {
  const std::string open = "\\Device\\HarddiskVolume3\\Users\\Ира\\Downloads\\morviklumo-setup.exe";
  // clang-format off
  const struct {
    const char* why;
    std::string mapped;
    bool same;
  } cases[] = {
      {"the same name", open, true},
      {"Wine's form of the same name", "\\??\\C:\\Users\\Ира\\Downloads\\morviklumo-setup.exe", true},
      {"the file renamed away, another at its path", "\\Device\\HarddiskVolume3\\Users\\Ира\\Downloads\\morviklumo-setup.old", false},
      {"a longer name", open + ".exe", false},
      {"a shorter name", "\\Device\\HarddiskVolume3\\Users\\Ира\\Downloads\\morviklumo-setup", false},
      {"another volume", "\\Device\\HarddiskVolume2\\Users\\Ира\\Downloads\\morviklumo-setup.exe", false},
      {"Wine's form on another drive", "\\??\\Z:\\Users\\Ира\\Downloads\\morviklumo-setup.exe", false},
      {"a drive that stands for nothing", "\\??\\Q:\\Users\\Ира\\Downloads\\morviklumo-setup.exe", false},
      {"a network path in Wine's form", "\\??\\UNC\\server\\share\\morviklumo-setup.exe", false},
      {"other letter case", "\\Device\\HarddiskVolume3\\Users\\ира\\Downloads\\morviklumo-setup.exe", false},
      {"no name at all", "", false},
  };
  // clang-format on
  for (const auto& k : cases) {
    const Status s = checkSameImage(open, k.mapped, drives);
    EXPECT_EQ(s.ok(), k.same) << k.why;
    if (s.failed()) {
      EXPECT_EQ(s.error().message(), "открыт " + open + ", а запущен " + k.mapped) << k.why;
    }
  }
  // A drive letter in lower case resolves when the system answers for it.
  const auto anyCase = [](std::string_view drive) -> std::optional<std::string> {
    if (drive == "c:" || drive == "C:") return std::string("\\Device\\HarddiskVolume3");
    return std::nullopt;
  };
  EXPECT_TRUE(
      checkSameImage(open, "\\??\\c:\\Users\\Ира\\Downloads\\morviklumo-setup.exe", anyCase).ok());
  EXPECT_TRUE(checkSameImage("", "", drives).failed()) << "an empty name names nothing";
}

}  // namespace
}  // namespace lumo
