#include "update/prune.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "support/files.h"
#include "support/release.h"
#include "support/tempdir.h"

namespace lumo {

namespace {

manifest listing(std::vector<std::string> paths) {
  manifest m{"1", "", {}};
  for (auto& p : paths) m.files.push_back({p, 1, "x"});
  return m;
}

void put(const std::string& app, const std::string& rel, std::size_t size = 1) {
  std::string p = joinPath(app, rel);
  ASSERT_TRUE(makeDirs(parentDir(p)).ok());
  ASSERT_TRUE(writeFile(p, std::string(size, 'z')).ok());
}

}  // namespace

TEST(Prune, KeepsTheReleaseAndRemovesEverythingElse) {
  TempDir data;
  std::string app = joinPath(data.path(), "app");
  put(app, "bin\\app.dll");
  put(app, "a\\b.dll");
  put(app, "keep\\deep\\Ёлка.txt");
  put(app, "x.dll.part", 1 << 20);
  put(app, "logs\\today.log", 1 << 20);
  put(app, "ro.txt", 1 << 20);
  SetFileAttributesW(utf16(joinPath(app, "ro.txt")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(makeDirs(joinPath(app, "e\\f\\g")).ok());
  put(data.path(), "outside.txt");  // beside the application folder: never looked at

  prune(data.path(), app, listing({"Bin/App.DLL", "a/./b.dll", "keep/deep/ёЛКА.txt"}));

  EXPECT_TRUE(pathExists(joinPath(app, "bin\\app.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, "a\\b.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, "keep\\deep\\Ёлка.txt")));
  for (const char* gone : {"x.dll.part", "logs", "ro.txt", "e"})
    EXPECT_FALSE(pathExists(joinPath(app, gone))) << gone;
  EXPECT_TRUE(pathExists(joinPath(data.path(), "outside.txt")));
  EXPECT_EQ(testing::logLines(data.path()),
            std::vector<std::string>{"убрано лишних файлов: 3, освобождено 3.0 МБ"});
}

TEST(Prune, OnlyEmptyFoldersOrNothingGiveNoLine) {
  TempDir data;
  std::string app = joinPath(data.path(), "app");
  ASSERT_TRUE(makeDirs(joinPath(app, "a\\b\\c")).ok());
  put(app, "x.dll");
  prune(data.path(), app, listing({"x.dll"}));
  EXPECT_FALSE(pathExists(joinPath(app, "a")));
  EXPECT_TRUE(pathExists(app)) << "the application folder itself stays";
  prune(data.path(), joinPath(data.path(), "missing"), listing({"x.dll"}));
  EXPECT_TRUE(testing::logLines(data.path()).empty());
}

TEST(Prune, AFileInUseIsReportedAndTheRestStillGoes) {
  TempDir data;
  std::string app = joinPath(data.path(), "app");
  put(app, "busy\\locked.dll");
  put(app, "a.txt");
  put(app, "z.txt");
  UniqueFile held(CreateFileW(utf16(joinPath(app, "busy\\locked.dll")).value().c_str(),
                              GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  prune(data.path(), app, listing({}));
  held.reset();
  EXPECT_TRUE(pathExists(joinPath(app, "busy\\locked.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, "a.txt")));
  EXPECT_FALSE(pathExists(joinPath(app, "z.txt")));
  auto lines = testing::logLines(data.path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("лишний файл не удалён: busy\\locked.dll (", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "убрано лишних файлов: 2, освобождено 0.0 МБ");
}

TEST(Prune, PathsPastThePlainLimitArePrunedAndLoggedAsUsersKnowThem) {
  TempDir data;
  std::string app = joinPath(data.path(), "app");
  std::string deep;
  for (char c = 'a'; c < 'h'; ++c) deep = joinPath(deep, std::string(40, c));
  put(app, deep + "\\keep.dll");
  put(app, deep + "\\stray.dll", 1 << 20);
  put(app, deep + "\\held.dll");
  put(app, deep + "\\gone\\x.dll");
  ASSERT_GT(joinPath(app, deep + "\\keep.dll").size(), 300u);
  UniqueFile held(CreateFileW(systemPath(joinPath(app, deep + "\\held.dll")).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  prune(data.path(), app, listing({deep + "/KEEP.dll"}));
  held.reset();
  EXPECT_TRUE(pathExists(joinPath(app, deep + "\\keep.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, deep + "\\held.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, deep + "\\stray.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, deep + "\\gone")));
  auto lines = testing::logLines(data.path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("лишний файл не удалён: " + deep + "\\held.dll (не удалить " +
                               joinPath(app, deep + "\\held.dll") + ": ",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1], "убрано лишних файлов: 2, освобождено 1.0 МБ");
}

TEST(Prune, ALinkIsRemovedAsALinkAndWhatItPointsAtStays) {
  TempDir data, elsewhere;
  std::string app = joinPath(data.path(), "app");
  ASSERT_TRUE(makeDirs(app).ok());
  put(elsewhere.path(), "precious\\doc.txt");
  put(elsewhere.path(), "single.txt");
  std::string dirLink = joinPath(app, "dirlink"), fileLink = joinPath(app, "filelink");
  if (!CreateSymbolicLinkW(
          utf16(dirLink).value().c_str(),
          utf16(joinPath(elsewhere.path(), "precious")).value().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no symbolic links here: " << lastError().message();
  ASSERT_TRUE(CreateSymbolicLinkW(utf16(fileLink).value().c_str(),
                                  utf16(joinPath(elsewhere.path(), "single.txt")).value().c_str(),
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  // Listed paths behind the link must not keep it either: the link is one entry.
  prune(data.path(), app, listing({"dirlink/doc.txt"}));
  EXPECT_FALSE(pathExists(dirLink));
  EXPECT_FALSE(pathExists(fileLink));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "precious\\doc.txt")));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "single.txt")));
}

// An application folder that is itself a link (a user pointing it at another
// drive, say) is not walked: what lies behind it is not the launcher's.
TEST(Prune, AnApplicationFolderThatIsALinkIsLeftAlone) {
  TempDir data, elsewhere;
  put(elsewhere.path(), "precious.txt");
  put(elsewhere.path(), "sub\\doc.txt");
  const std::string app = joinPath(data.path(), "app");
  if (!testing::makeFolderLink(app, elsewhere.path())) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(pathExists(joinPath(app, "precious.txt"))) << "the link leads to the folder";
  prune(data.path(), app, listing({"other.dll"}));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "precious.txt")));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "sub\\doc.txt")));
  EXPECT_TRUE(testing::logLines(data.path()).empty());
  EXPECT_TRUE(testing::removeFolderLink(app));
}

}  // namespace lumo
