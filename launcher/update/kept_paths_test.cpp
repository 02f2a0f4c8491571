/*
 * Checks that letter case, slash direction and dot segments do not affect a lookup, and that
 * colliding hashes change no answer, first on a small table and then on 50000 files.
 */
#include "update/kept_paths.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace lumo {
namespace {

// With one hash for every key, the search lands on the first slot and the whole-key comparison
// alone decides.
std::uint32_t allCollide(std::string_view) { return 7; }

TEST(KeptPaths, MatchesCleanedPathsWhateverTheLetterCaseAndHash) {
  const FileList listed{{"Bin/App.DLL", 1, "h"},        {"a/./b.dll", 1, "h"},
                        {"keep/deep/ёЛКА.txt", 1, "h"}, {"x/../y.dll", 1, "h"},
                        {"c\\d.txt", 1, "h"},           {"ÜNÏ//ÇÖDE.txt", 1, "h"}};
  const struct {
    const char* walked;  // as the walk builds it: names joined by backslashes
    bool kept;
  } cases[] = {
      {"bin\\app.dll", true},
      {"BIN\\APP.DLL", true},
      {"a\\b.dll", true},
      {"keep\\deep\\Ёлка.txt", true},
      {"y.dll", true},
      {"x\\y.dll", false},
      {"c\\d.txt", true},
      {"ünï\\çöde.txt", true},
      {"bin\\app.dll.part", false},
      {"bin", false},
      {"a\\b.dl", false},
      {"b.dll", false},
      {"", false},
      {"keep\\deep", false},
  };
  for (auto hash : {KeptPaths::defaultHash, allCollide}) {
    const KeptPaths kept(listed, hash);
    for (const auto& c : cases)
      EXPECT_EQ(kept.contains(c.walked), c.kept)
          << c.walked << (hash == allCollide ? " (all collide)" : "");
  }
  EXPECT_FALSE(KeptPaths(FileList{}).contains("a.dll"));
}

TEST(KeptPaths, ALargeReleaseKeepsEveryListedFileAndNoOther) {
  FileList listed;
  for (int i = 0; i < 50000; ++i) listed.push_back({format("Dir%d/File%d.bin", i % 97, i), i, "h"});
  // Few distinct hashes: long runs of equal hashes still answer exactly.
  const KeptPaths kept(listed,
                       [](std::string_view key) { return KeptPaths::defaultHash(key) % 4096u; });
  // Step 7 shares no factor with 97, so the sample still visits each of the 97 folders.
  for (int i = 0; i < 50000; i += 7) {
    ASSERT_TRUE(kept.contains(format("dir%d\\file%d.bin", i % 97, i))) << i;
    // The right file name under the next folder: file0.bin is listed in Dir0, so dir1\file0.bin
    // must miss.
    ASSERT_FALSE(kept.contains(format("dir%d\\file%d.bin", (i + 1) % 97, i))) << i;
  }
}

}  // namespace
}  // namespace lumo
