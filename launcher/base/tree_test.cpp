#include "base/tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "support/links.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

std::string contents(const std::string& path) {
  auto r = readFile(path);
  return r.ok() ? *r : std::string("(missing)");
}

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(makeDirs(parentDir(path)).ok());
  ASSERT_TRUE(writeFile(path, bytes).ok());
}

TEST(RemoveTree, RemovesEverythingReadOnlyIncluded) {
  TempDir tmp;
  const std::string tree = joinPath(tmp.path(), "tarvo");
  put(joinPath(tree, "tarvo.exe"), "agent");
  put(joinPath(tree, "a\\b\\deep.txt"), "deep");
  put(joinPath(tree, "a\\ro.dll"), "ro");
  SetFileAttributesW(utf16(joinPath(tree, "a\\ro.dll")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(utf16(joinPath(tree, "a\\b")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  Status s = removeTree(tree);
  EXPECT_TRUE(s.ok()) << s.error().message();
  EXPECT_FALSE(pathExists(tree));
  EXPECT_TRUE(removeTree(tree).ok()) << "a missing tree is success";
}

// Windows removes a folder link as a folder entry. Wine cannot remove its
// links (Unix symbolic links) in place at all, so there the removal reports
// the link; either way nothing behind it is touched.
TEST(RemoveTree, ALinkIsNeverFollowed) {
  TempDir tmp;
  const std::string tree = joinPath(tmp.path(), "tarvo"), canary = joinPath(tmp.path(), "canary");
  const std::string inside = joinPath(tree, "a\\outside"), top = joinPath(tmp.path(), "top");
  put(joinPath(tree, "tarvo.exe"), "agent");
  put(joinPath(tree, "a\\x.txt"), "x");
  put(joinPath(canary, "keep.txt"), "keep");
  ASSERT_TRUE(makeFolderLink(inside, canary));
  ASSERT_TRUE(makeFolderLink(top, canary));

  Status s = removeTree(tree);
  EXPECT_EQ(contents(joinPath(canary, "keep.txt")), "keep");
  EXPECT_FALSE(pathExists(joinPath(tree, "tarvo.exe")));
  if (isFolderLink(inside)) {
    ASSERT_TRUE(s.failed());
    EXPECT_NE(s.error().message().find(inside), std::string::npos) << s.error().message();
  } else {
    EXPECT_TRUE(s.ok()) << s.error().message();
    EXPECT_FALSE(pathExists(tree));
  }

  Status t = removeTree(top);
  EXPECT_EQ(contents(joinPath(canary, "keep.txt")), "keep");
  EXPECT_EQ(t.failed(), isFolderLink(top));
  dropFolderLink(inside);
  dropFolderLink(top);
}

// The attack on a removal by name: list, then swap a listed folder for a link
// to somewhere else before it is entered. Here the swap is made through the
// seam between listing and deleting. Windows opens the link itself and
// deletes it as a link; Wine opens what its links point at, and the entry no
// longer being the one listed, it is left alone. Nothing behind the link is
// touched either way.
TEST(RemoveTree, AFolderSwappedForALinkAfterTheListingIsNeverEntered) {
  TempDir tmp;
  const std::string tree = joinPath(tmp.path(), "tarvo"), canary = joinPath(tmp.path(), "canary");
  const std::string swapped = joinPath(tree, "sub"), movedAway = joinPath(tmp.path(), "moved");
  put(joinPath(tree, "tarvo.exe"), "agent");
  put(joinPath(swapped, "x.txt"), "x");
  put(joinPath(canary, "keep.txt"), "keep");
  put(joinPath(canary, "deeper\\keep.txt"), "keep");
  std::vector<std::string> listed;
  Status s = removeTree(tree, [&](const std::string& folder) {
    listed.push_back(folder);
    if (folder != tree) return;
    ASSERT_TRUE(MoveFileW(utf16(swapped).value().c_str(), utf16(movedAway).value().c_str()));
    ASSERT_TRUE(makeFolderLink(swapped, canary));
  });
  EXPECT_EQ(listed.front(), tree);
  EXPECT_EQ(contents(joinPath(canary, "keep.txt")), "keep");
  EXPECT_EQ(contents(joinPath(canary, "deeper\\keep.txt")), "keep");
  EXPECT_EQ(contents(joinPath(movedAway, "x.txt")), "x") << "outside the tree now";
  EXPECT_FALSE(pathExists(joinPath(tree, "tarvo.exe")));
  if (isFolderLink(swapped)) {
    ASSERT_TRUE(s.failed());
    EXPECT_NE(s.error().message().find("не удалить " + swapped + ": "), std::string::npos)
        << s.error().message();
  } else {
    EXPECT_TRUE(s.ok()) << s.error().message();
    EXPECT_FALSE(pathExists(tree));
  }
  dropFolderLink(swapped);
}

TEST(RemoveTree, GoesOnPastAnEntryInUseAndReportsTheFirstFailure) {
  TempDir tmp;
  const std::string tree = joinPath(tmp.path(), "tarvo");
  put(joinPath(tree, "a.txt"), "a");
  put(joinPath(tree, "busy.dll"), "busy");
  put(joinPath(tree, "z\\z.txt"), "z");
  // Held open without delete sharing, as a running program holds its files.
  UniqueFile held(CreateFileW(utf16(joinPath(tree, "busy.dll")).value().c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  Status s = removeTree(tree);
  ASSERT_TRUE(s.failed());
  EXPECT_NE(s.error().message().find("busy.dll"), std::string::npos) << s.error().message();
  EXPECT_TRUE(pathExists(joinPath(tree, "busy.dll")));
  EXPECT_FALSE(pathExists(joinPath(tree, "a.txt")));
  EXPECT_FALSE(pathExists(joinPath(tree, "z")));
  held.reset();
  EXPECT_TRUE(removeTree(tree).ok());
  EXPECT_FALSE(pathExists(tree));
}

}  // namespace
}  // namespace lumo
