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

// Size and hash are placeholders: pruning compares only the paths, and the freed space comes from
// the sizes found on disk.
manifest listing(std::vector<std::string> paths) {
  manifest m{"1", "", {}};
  for (auto& p : paths) m.files.push_back({p, 1, "x"});
  return m;
}

// A failed ASSERT returns from this helper alone; the calling test is marked failed but runs on.
void put(const std::string& app, const std::string& rel, std::size_t size = 1) {
  std::string p = joinPath(app, rel);
  ASSERT_TRUE(makeDirs(parentDir(p)).ok());
  ASSERT_TRUE(writeFile(p, std::string(size, 'z')).ok());
}

// What one pruning reported: what it removed, and each stray it kept, in the
// order met, as "<path> (<error>)".
struct Report {
  Pruned removed;
  std::vector<std::string> kept;
};

class KeptStrays final : public SyncObserver {
 public:
  void strayKept(std::string_view relPath, const Error& why) override {
    kept.push_back(std::string(relPath) + " (" + why.message() + ")");
  }
  std::vector<std::string> kept;
};

Report pruneAll(const std::string& app, const manifest& m) {
  KeptStrays strays;
  const Pruned removed = prune(app, m, strays);
  return {removed, strays.kept};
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

  const Report r = pruneAll(app, listing({"Bin/App.DLL", "a/./b.dll", "keep/deep/ёЛКА.txt"}));

  EXPECT_TRUE(pathExists(joinPath(app, "bin\\app.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, "a\\b.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, "keep\\deep\\Ёлка.txt")));
  for (const char* gone : {"x.dll.part", "logs", "ro.txt", "e"})
    EXPECT_FALSE(pathExists(joinPath(app, gone))) << gone;
  EXPECT_TRUE(pathExists(joinPath(data.path(), "outside.txt")));
  EXPECT_EQ(r.removed.files, 3);
  EXPECT_EQ(r.removed.bytes, 3 << 20);
  EXPECT_TRUE(r.kept.empty());
}

TEST(Prune, OnlyEmptyFoldersOrNothingCountNoFile) {
  TempDir data;
  std::string app = joinPath(data.path(), "app");
  ASSERT_TRUE(makeDirs(joinPath(app, "a\\b\\c")).ok());
  put(app, "x.dll");
  const Report folders = pruneAll(app, listing({"x.dll"}));
  EXPECT_FALSE(pathExists(joinPath(app, "a")));
  EXPECT_TRUE(pathExists(app)) << "the application folder itself stays";
  EXPECT_EQ(folders.removed.files, 0);
  EXPECT_EQ(folders.removed.bytes, 0);
  const Report none = pruneAll(joinPath(data.path(), "missing"), listing({"x.dll"}));
  EXPECT_EQ(none.removed.files, 0);
  EXPECT_TRUE(none.kept.empty());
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
  const Report r = pruneAll(app, listing({}));
  held.reset();
  EXPECT_TRUE(pathExists(joinPath(app, "busy\\locked.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, "a.txt")));
  EXPECT_FALSE(pathExists(joinPath(app, "z.txt")));
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept[0].rfind("busy\\locked.dll (", 0), 0u) << r.kept[0];
  EXPECT_EQ(r.removed.files, 2);
  EXPECT_EQ(r.removed.bytes, 2);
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
  const Report r = pruneAll(app, listing({deep + "/KEEP.dll"}));
  held.reset();
  EXPECT_TRUE(pathExists(joinPath(app, deep + "\\keep.dll")));
  EXPECT_TRUE(pathExists(joinPath(app, deep + "\\held.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, deep + "\\stray.dll")));
  EXPECT_FALSE(pathExists(joinPath(app, deep + "\\gone")));
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept[0].rfind(
                deep + "\\held.dll (не удалить " + joinPath(app, deep + "\\held.dll") + ": ", 0),
            0u)
      << r.kept[0];
  EXPECT_EQ(r.removed.files, 2);
  EXPECT_EQ(r.removed.bytes, (1 << 20) + 1);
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
  (void)pruneAll(app, listing({"dirlink/doc.txt"}));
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
  const Report r = pruneAll(app, listing({"other.dll"}));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "precious.txt")));
  EXPECT_TRUE(pathExists(joinPath(elsewhere.path(), "sub\\doc.txt")));
  EXPECT_EQ(r.removed.files, 0);
  EXPECT_TRUE(r.kept.empty());
  EXPECT_TRUE(testing::removeFolderLink(app));
}

}  // namespace lumo
