#include "base/paths.h"

#include <gtest/gtest.h>

namespace lumo {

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
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(Paths, JoinParentBase) {
  EXPECT_EQ(joinPath("C:\\data", "app"), "C:\\data\\app");
  EXPECT_EQ(joinPath("C:\\data\\app", "bin/x.dll"), "C:\\data\\app\\bin\\x.dll");
  EXPECT_EQ(joinPath("", ".morvik.lumo"), ".morvik.lumo");
  EXPECT_EQ(joinPath(".morvik.lumo", "app"), ".morvik.lumo\\app");
  EXPECT_EQ(parentDir("C:\\data\\app\\x.dll"), "C:\\data\\app");
  EXPECT_EQ(parentDir("C:\\x"), "C:\\");
  EXPECT_EQ(parentDir("x"), ".");
  EXPECT_EQ(baseName("C:\\data\\app\\x.dll"), "x.dll");
  EXPECT_EQ(baseName("a/b/"), "b");
}

}  // namespace lumo
