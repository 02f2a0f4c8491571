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
    auto other = resourceEntries(image, kRcData, 7);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.value().size(), 1u);
    EXPECT_EQ(other.value()[0].data, "other data");
    EXPECT_EQ(other.value()[0].language, 1049);
  }
}

std::vector<publicKey> outsiderKey() {
  publicKey k{};
  k.fill(0x5A);
  return {k};
}

TEST(ResourceEntries, EveryLanguageOfTheResourceInTheTreesOrder) {
  std::vector<resourceItem> items = launcherResources(keyBlob(twoKeys()));
  items.push_back({kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(outsiderKey()), 1033});
  items.push_back({kRcData, 7, "other data, neutral", 0});
  const std::string image = makeProgram(items);
  struct {
    std::uint16_t type, id;
    std::vector<std::pair<std::uint16_t, std::string>> entries;
  } cases[] = {
      {kRcData,
       LUMO_RELEASE_KEYS_RESOURCE,
       {{1033, keyBlob(outsiderKey())}, {1049, keyBlob(twoKeys())}}},
      {kRcData, 7, {{0, "other data, neutral"}, {1049, "other data"}}},
      {16, 1, {{1049, "version information"}}},
      {kRcData, 8, {}},
      {15, LUMO_RELEASE_KEYS_RESOURCE, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.type << "/" << k.id);
    auto entries = resourceEntries(image, k.type, k.id);
    ASSERT_TRUE(entries.ok()) << entries.error().message();
    std::vector<std::pair<std::uint16_t, std::string>> got;
    for (const resourceEntry& e : entries.value()) got.push_back({e.language, std::string(e.data)});
    EXPECT_EQ(got, k.entries);
  }
}

// The loader picks the language entry that matches the user's language, the
// reader used to take the first: with an outsider's key beside the genuine
// keys in another language, whichever order, neither may pass for the build's
// keys.
TEST(BuildKeys, AKeysResourceInSeveralLanguagesIsRefused) {
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> genuineAndOutsider = {
      {0, 1033}, {1049, 1033}, {1033, 1049}};
  for (const auto& [genuine, outsider] : genuineAndOutsider) {
    SCOPED_TRACE(::testing::Message() << genuine << " beside " << outsider);
    const std::string image =
        makeProgram({{kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(twoKeys()), genuine},
                     {kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(outsiderKey()), outsider}});
    auto keys = keysOfBuild(image);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().message(), "ключи подписи записаны на 2 языках, а должны быть на одном");
    auto checks = checksSignatures(image);
    ASSERT_TRUE(checks.ok());
    EXPECT_TRUE(checks.value());
  }
  std::vector<resourceItem> three = launcherResources(keyBlob(twoKeys()));
  for (std::uint16_t language : {1033, 1058})
    three.push_back({kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(outsiderKey()), language});
  auto keys = keysOfBuild(makeProgram(three));
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.error().message(), "ключи подписи записаны на 3 языках, а должны быть на одном");
}

// A language entry by name is nothing a linker writes; the reader refuses the
// resources rather than pass over an entry the loader might take.
TEST(BuildKeys, ANamedLanguageEntryIsDamage) {
  std::string image = makeProgram({{kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(twoKeys())}});
  const std::string language("\x19\x04\0\0", 4);  // 1049, the entry's name field
  const std::size_t at = image.find(language);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(image.find(language, at + 1), std::string::npos);
  image[at + 3] = '\x80';
  auto keys = keysOfBuild(image);
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.error().message(), "ресурсы программы повреждены");
}

TEST(BuildKeys, WhetherABuildChecksSignatures) {
  struct {
    const char* name;
    std::vector<resourceItem> items;
    bool checks;
  } cases[] = {
      {"keys", launcherResources(keyBlob(twoKeys())), true},
      {"keys that cannot be read", launcherResources(std::string(65, 'k')), true},
      {"no keys resource", {{14, 1, "icon"}, {kRcData, 7, "x"}}, false},
      {"no resources", {}, false},
  };
  for (const auto& k : cases) {
    auto checks = checksSignatures(makeProgram(k.items));
    ASSERT_TRUE(checks.ok()) << k.name;
    EXPECT_EQ(checks.value(), k.checks) << k.name;
  }
  EXPECT_FALSE(checksSignatures("<html>404 Not Found</html>").ok());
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

// A copy without keys (an older setup) run where the installed launcher has
// them acts with the installed launcher's keys, so it trusts no less than
// the launcher it leaves in place.
TEST(RunKeys, TheRunningBuildsOrForACopyWithoutThemTheInstalledLaunchers) {
  const KeyRing none;
  const KeyRing own{true, outsiderKey()};
  const KeyRing acceptsNothing{true, {}};
  const KeyRing installedKeys{true, twoKeys()};
  const std::string keyed = makeProgram(launcherResources(keyBlob(twoKeys())));
  const std::string plain = makeProgram({{14, 1, "icon"}, {kRcData, 7, "x"}});
  const std::string twoLanguages =
      makeProgram({{kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(twoKeys()), 1049},
                   {kRcData, LUMO_RELEASE_KEYS_RESOURCE, keyBlob(outsiderKey()), 1033}});
  const std::string damaged = makeProgram(launcherResources(std::string(65, 'k')));
  const struct {
    const char* name;
    const KeyRing& running;
    std::string installed;
    const KeyRing* ring;  // null: fails
    const char* error = "";
  } cases[] = {
      {"keys over keys", own, keyed, &own},
      {"keys over none", own, plain, &own},
      {"keys accepting nothing over keys", acceptsNothing, keyed, &acceptsNothing},
      {"none over none", none, plain, &none},
      {"none over what is no program", none, "MZ broken", &none},
      {"none over keys", none, keyed, &installedKeys},
      {"none over keys in two languages", none, twoLanguages, nullptr,
       "установленный загрузчик: ключи подписи записаны на 2 языках, а должны быть на одном"},
      {"none over damaged keys", none, damaged, nullptr,
       "установленный загрузчик: ключи подписи повреждены"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto ring = keysOfRun(k.running, k.installed);
    ASSERT_EQ(ring.ok(), k.ring != nullptr);
    if (!ring.ok()) {
      EXPECT_EQ(ring.error().message(), k.error);
      continue;
    }
    EXPECT_EQ(ring->enforced, k.ring->enforced);
    EXPECT_EQ(ring->keys, k.ring->keys);
  }
}

}  // namespace
}  // namespace lumo
