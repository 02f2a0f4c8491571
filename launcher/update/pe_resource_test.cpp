#include "update/pe_resource.h"

#include <gtest/gtest.h>

#include "support/pe_image.h"
#include "update/signature.h"

namespace lumo {
namespace {

using testing::makeProgram;
using testing::resourceItem;

constexpr std::uint16_t kRcData = 10;

std::vector<publicKey> twoKeys() {
  publicKey a{}, b{};
  a.fill(0x11);
  b.fill(0x22);
  return {a, b};
}

// Beside the keys, what a launcher's resources hold: an icon group, the
// version information and another RCDATA item.
std::vector<resourceItem> launcherResources(const std::string& keys) {
  return {{14, 1, "icon group"},
          {16, 1, "version information"},
          {kRcData, 7, "other data"},
          {kRcData, LUMO_RELEASE_KEYS_RESOURCE, keys}};
}

TEST(BuildKeys, ReadFromTheResourceOfEitherKindOfProgram) {
  for (bool pe32 : {false, true}) {
    SCOPED_TRACE(pe32 ? "PE32" : "PE32+");
    const std::string image = makeProgram(launcherResources(keyBlob(twoKeys())), pe32);
    auto keys = keysOfBuild(image);
    ASSERT_TRUE(keys.ok()) << keys.error().message();
    EXPECT_EQ(keys.value(), twoKeys());
    // Bytes appended after the image (as a changed build may carry) change nothing.
    auto longer = keysOfBuild(image + std::string(4096, 'x'));
    ASSERT_TRUE(longer.ok());
    EXPECT_EQ(longer.value(), twoKeys());
    auto other = findResource(image, kRcData, 7);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value().has_value());
    EXPECT_EQ(*other.value(), "other data");
  }
}

TEST(BuildKeys, NoneInAProgramWithoutTheResource) {
  for (const auto& items : {std::vector<resourceItem>{},
                            std::vector<resourceItem>{{14, 1, "icon"}, {kRcData, 7, "x"}}}) {
    auto keys = keysOfBuild(makeProgram(items));
    ASSERT_TRUE(keys.ok()) << keys.error().message();
    EXPECT_TRUE(keys.value().empty());
  }
}

TEST(BuildKeys, DamagedResourceOrNotAProgram) {
  auto damaged = keysOfBuild(makeProgram(launcherResources(std::string(65, 'k'))));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().message(), "ключи подписи повреждены");
  for (const char* bytes : {"", "MZ", "<html>404 Not Found</html>", "PE\0\0"}) {
    auto keys = keysOfBuild(bytes);
    ASSERT_FALSE(keys.ok()) << bytes;
    EXPECT_EQ(keys.error().message().rfind("не программа Windows: ", 0), 0u)
        << keys.error().message();
  }
}

// Every structure is reached through offsets read from the file, so a file
// cut anywhere must give an error, never keys and never a read past its end
// (which the sanitizers of the native build would catch).
TEST(BuildKeys, ACutProgramIsRefusedWherever) {
  const std::string image = makeProgram(launcherResources(keyBlob(twoKeys())));
  for (std::size_t n = 0; n < image.size(); ++n) {
    auto keys = keysOfBuild(image.substr(0, n));
    EXPECT_FALSE(keys.ok()) << "cut at " << n;
  }
}

TEST(BuildKeys, OffsetsPointingOutsideAreRefused) {
  const std::string image = makeProgram(launcherResources(keyBlob(twoKeys())));
  // Overwrite each 32-bit word of the headers and of the resource tree in turn
  // with a large value: the reading may fail or find other bytes, but never
  // leaves the file.
  for (std::size_t at = 0; at + 4 <= image.size(); at += 4) {
    std::string broken = image;
    broken.replace(at, 4, "\xF0\xFF\xFF\x7F");
    (void)keysOfBuild(broken);
  }
}

}  // namespace
}  // namespace lumo
