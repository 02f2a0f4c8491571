#include "base/paths.h"

#include <gtest/gtest.h>

namespace lumo {

// Two rows show what the root changes. "C:rel\..\.." has a drive but no root, so the first ".."
// removes rel and the second stays, giving "C:..". "\a\..\.." is rooted, so the surplus ".."
// disappears and "\" remains.
TEST(Paths, Clean) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"a/b", "a\\b"},
      {"a//b\\\\c", "a\\b\\c"},
      {"a/./b/", "a\\b"},
      {"a/../b.dll", "b.dll"},
      {"a/..", "."},
      {"../a", "..\\a"},
      {"a/../../b", "..\\b"},
      {"C:\\data\\..\\..\\x", "C:\\x"},
      {"C:/ProgramData//morvik.lumo/", "C:\\ProgramData\\morvik.lumo"},
      {"C:rel\\..\\..", "C:.."},
      {"\\\\host\\share\\a\\..\\b", "\\\\host\\share\\b"},
      {"\\a\\..\\..", "\\"},
      {".morvik.lumo", ".morvik.lumo"},
      {"Z:\\tmp\\Иван\\.\\app", "Z:\\tmp\\Иван\\app"},
  };
  // A failed EXPECT_EQ lets the loop go on, so the input is printed to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(Paths, JoinAndParent) {
  EXPECT_EQ(joinPath("C:\\data", "app"), "C:\\data\\app");
  EXPECT_EQ(joinPath("C:\\data\\app", "bin/x.dll"), "C:\\data\\app\\bin\\x.dll");
  // The result must not gain a leading backslash, which would make it rooted.
  EXPECT_EQ(joinPath("", ".morvik.lumo"), ".morvik.lumo");
  EXPECT_EQ(joinPath(".morvik.lumo", "app"), ".morvik.lumo\\app");
  EXPECT_EQ(parentDir("C:\\data\\app\\x.dll"), "C:\\data\\app");
  // The root keeps its backslash; without it the result would no longer be a full path.
  EXPECT_EQ(parentDir("C:\\x"), "C:\\");
  EXPECT_EQ(parentDir("x"), ".");
}

TEST(Paths, ExtendedForm) {
  struct {
    const char* in;
    // What isFullPath must return; in rows where it is false, extended repeats the input
    // unchanged.
    bool full;
    const char* extended;
  } cases[] = {
      {"C:\\data\\app\\x.dll", true, "\\\\?\\C:\\data\\app\\x.dll"},
      // The extended form is taken literally, so it gets the path cleaned.
      {"C:/data//app/./bin/../x.dll", true, "\\\\?\\C:\\data\\app\\x.dll"},
      {"\\\\host\\share\\Иван\\x", true, "\\\\?\\UNC\\host\\share\\Иван\\x"},
      {"//host/share/a", true, "\\\\?\\UNC\\host\\share\\a"},
      // Already literal: left exactly as it is.
      {"\\\\?\\C:\\a\\..\\b", true, "\\\\?\\C:\\a\\..\\b"},
      {"\\\\.\\pipe\\x", true, "\\\\.\\pipe\\x"},
      // Not full: their meaning depends on a current folder or drive.
      {"app\\x.dll", false, "app\\x.dll"},
      {"..\\x", false, "..\\x"},
      {"C:x.dll", false, "C:x.dll"},
      {"C:", false, "C:"},
      {"\\x.dll", false, "\\x.dll"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFullPath(c.in), c.full) << c.in;
    EXPECT_EQ(extendedPath(c.in), c.extended) << c.in;
  }
}

// The system's final paths come in the extended form and in the letter case
// on disk; a program's own path in whatever form it was started by.
TEST(Paths, Within) {
  const char* data = "C:\\ProgramData\\morvik.lumo";
  struct {
    const char* path;
    bool within;
  } cases[] = {
      {"C:\\ProgramData\\morvik.lumo\\morviklumo.exe", true},
      {"C:\\ProgramData\\morvik.lumo", true},
      {"C:\\ProgramData\\morvik.lumo\\", true},
      {"\\\\?\\C:\\PROGRAMDATA\\Morvik.Lumo\\app\\tarvo.exe", true},
      {"c:/programdata/morvik.lumo/app/../morviklumo.exe", true},
      // A name that only begins like the folder's lies beside it, not in it.
      {"C:\\ProgramData\\morvik.lumo.untrusted-1f\\morviklumo.exe", false},
      {"C:\\ProgramData\\morvik.lumo\\..\\morviklumo.exe", false},
      {"C:\\ProgramData", false},
      {"D:\\ProgramData\\morvik.lumo\\morviklumo.exe", false},
      {"morvik.lumo\\morviklumo.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWithin(c.path, data), c.within) << c.path;
  EXPECT_TRUE(isWithin("\\\\?\\UNC\\Host\\Share\\Данные\\x", "\\\\host\\share\\данные"));
  EXPECT_TRUE(isWithin("C:\\ProgramData\\x", "\\\\?\\C:\\ProgramData"));
  EXPECT_TRUE(isWithin("C:\\x", "C:\\"));
}

}  // namespace lumo
