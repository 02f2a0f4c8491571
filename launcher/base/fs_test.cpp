#include "base/fs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/syserror.h"
#include "support/tempdir.h"

namespace lumo {

TEST(Fs, MakeDirsCreatesParentsAndRefusesAFileInTheWay) {
  TempDir tmp;
  std::string deep = joinPath(tmp.path(), "Иван\\a\\b");
  ASSERT_FALSE(makeDirs(deep));
  EXPECT_TRUE(statPath(deep)->isDir);
  EXPECT_FALSE(makeDirs(deep)) << "an existing folder is success";
  std::string file = joinPath(tmp.path(), "file");
  ASSERT_FALSE(writeFile(file, "x"));
  EXPECT_TRUE(makeDirs(joinPath(file, "sub")));
  EXPECT_TRUE(makeDirs(file));
}

TEST(Fs, ReplaceFileOverwritesAReadOnlyTargetAndKeepsItOnFailure) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "a"), b = joinPath(tmp.path(), "b");
  ASSERT_FALSE(writeFile(a, "new"));
  ASSERT_FALSE(writeFile(b, "old"));
  SetFileAttributesW(wide(b).c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_FALSE(replaceFile(a, b));
  EXPECT_EQ(*readFile(b), "new");
  EXPECT_FALSE(pathExists(a));
  // A missing source fails and leaves the target alone.
  EXPECT_TRUE(replaceFile(a, b));
  EXPECT_EQ(*readFile(b), "new");
}

TEST(Fs, RemoveFileRemovesReadOnly) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "ro");
  ASSERT_FALSE(writeFile(a, "x"));
  SetFileAttributesW(wide(a).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(removeFile(a));
  EXPECT_FALSE(pathExists(a));
  EXPECT_TRUE(removeFile(a));
}

TEST(Fs, WriteFileReplacingLeavesNoTemporaryAndAppendAppends) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "m.json");
  ASSERT_FALSE(writeFileReplacing(a, "one"));
  ASSERT_FALSE(writeFileReplacing(a, "two"));
  EXPECT_EQ(*readFile(a), "two");
  WIN32_FIND_DATAW fd;
  int n = 0;
  UniqueFind h(FindFirstFileW(wide(joinPath(tmp.path(), "*")).c_str(), &fd));
  if (h) do { if (fd.cFileName[0] != L'.') ++n; } while (FindNextFileW(h.get(), &fd));
  EXPECT_EQ(n, 1);
  ASSERT_FALSE(appendFile(a, "3"));
  EXPECT_EQ(*readFile(a), "two3");
}

TEST(Fs, ErrorsCarryTheSystemText) {
  auto r = readFile("Z:\\does\\not\\exist\\x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("open Z:\\does\\not\\exist\\x: "), std::string::npos);
  EXPECT_GT(r.error().root().message().size(), 5u);
}

}  // namespace lumo
