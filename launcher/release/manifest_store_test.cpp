#include "release/manifest_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "release/manifest_encode.h"
#include "support/release.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// The version is not ASCII, one path holds an ampersand, which the encoder writes as an escape,
// and one size is zero.
const manifest kRelease{
    "3.1 «ночь»",
    "bin/app.exe",
    {{"bin/app.exe", 10, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
     {"data/a&b.txt", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}};

// Everything in the folder, for spotting leftovers.
std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(utf16(dir + "\\*").value().c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = utf8(fd.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

using testing::loadManifest;

TEST(ManifestStore, SaveWritesTheExactBytesAndLoadReadsThemBack) {
  TempDir tmp("мани");
  saveManifest(joinPath(tmp.path(), "manifest.json"), kRelease);
  Result<std::string> bytes = readFile(joinPath(tmp.path(), "manifest.json"));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, encodeManifest(kRelease));
  Result<manifest> back = loadManifest(tmp.path());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->version, kRelease.version);
  EXPECT_EQ(back->entry, kRelease.entry);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].path, "data/a&b.txt");

  // A second save replaces the copy and leaves nothing else behind.
  saveManifest(joinPath(tmp.path(), "manifest.json"), manifest{"4", "", {{"x.dll", 1, "h"}}});
  EXPECT_EQ(loadManifest(tmp.path())->version, "4");
  EXPECT_EQ(listFolder(tmp.path()), std::vector<std::string>{"manifest.json"});
}

TEST(ManifestStore, HeadRefusesMissingMalformedAndRuleBreakingCopies) {
  TempDir tmp;
  EXPECT_FALSE(loadManifestHead(joinPath(tmp.path(), "manifest.json")).ok()) << "no copy";
  const std::string copy = joinPath(tmp.path(), "manifest.json");
  const char* refused[] = {
      R"({"version":"v","files":[{"path":"a","size":1,"sha256":"h"}]} trailing)",
      R"({"version":"v","files":[{"path":"a","size":1.5}]})",
      R"({"version":"v","files":[{"path":"../a","size":1,"sha256":"h"}]})",
      R"({"version":"v","entry":"C:/x.exe","files":[{"path":"a","size":1,"sha256":"h"}]})",
      R"({"version":"v","files":[{"path":"bin/con.dll","size":1,"sha256":"h"}]})",
      "",
  };
  for (const char* text : refused) {
    ASSERT_TRUE(writeFile(copy, text).ok());
    EXPECT_FALSE(loadManifestHead(joinPath(tmp.path(), "manifest.json")).ok()) << text;
  }
  // The local copy is not held to the emptiness test.
  ASSERT_TRUE(writeFile(copy, R"({"version":"v","files":[]})").ok());
  Result<manifest> empty = loadManifestHead(joinPath(tmp.path(), "manifest.json"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->version, "v");
}

TEST(ManifestStore, SaveThatCannotCompleteKeepsTheOldCopy) {
  TempDir tmp;
  saveManifest(joinPath(tmp.path(), "manifest.json"), kRelease);
  const std::string copy = joinPath(tmp.path(), "manifest.json");
  const std::string before = *readFile(copy);
  {
    // Open without delete sharing: the copy cannot be renamed over.
    HANDLE h = CreateFileW(utf16(copy).value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    saveManifest(joinPath(tmp.path(), "manifest.json"), manifest{"new", "", {{"x.dll", 1, "h"}}});
    CloseHandle(h);
  }
  EXPECT_EQ(*readFile(copy), before);
  EXPECT_EQ(listFolder(tmp.path()), std::vector<std::string>{"manifest.json"})
      << "no temporary left";

  // A data folder that cannot exist (under a regular file): silent, no crash.
  saveManifest(joinPath(joinPath(copy, "sub"), "manifest.json"), kRelease);
  EXPECT_EQ(*readFile(copy), before);
}

}  // namespace
}  // namespace lumo
