#include "base/fs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace lumo {

TEST(Fs, MakeDirsCreatesParentsAndRefusesAFileInTheWay) {
  TempDir tmp;
  std::string deep = joinPath(tmp.path(), "Иван\\a\\b");
  ASSERT_TRUE(makeDirs(deep).ok());
  EXPECT_TRUE(statPath(deep)->isDir);
  EXPECT_TRUE(makeDirs(deep).ok()) << "an existing folder is success";
  std::string file = joinPath(tmp.path(), "file");
  ASSERT_TRUE(writeFile(file, "x").ok());
  EXPECT_TRUE(makeDirs(joinPath(file, "sub")).failed());
  EXPECT_TRUE(makeDirs(file).failed());
}

TEST(Fs, ReplaceFileOverwritesAReadOnlyTargetAndKeepsItOnFailure) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "a"), b = joinPath(tmp.path(), "b");
  ASSERT_TRUE(writeFile(a, "new").ok());
  ASSERT_TRUE(writeFile(b, "old").ok());
  SetFileAttributesW(utf16(b).value().c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(replaceFile(a, b).ok());
  EXPECT_EQ(*readFile(b), "new");
  EXPECT_FALSE(pathExists(a));
  // A missing source fails and leaves the target alone.
  EXPECT_TRUE(replaceFile(a, b).failed());
  EXPECT_EQ(*readFile(b), "new");
}

TEST(Fs, AnOpenFileIsRenamedOverItsTargetOrKeepsItsName) {
  TempDir tmp;
  const std::string dir = joinPath(tmp.path(), "Иван");
  ASSERT_TRUE(makeDirs(dir).ok());
  const std::string target = joinPath(dir, "файл.dll"), folder = joinPath(dir, "папка");
  ASSERT_TRUE(makeDirs(folder).ok());
  ASSERT_TRUE(writeFile(target, "old").ok());
  SetFileAttributesW(utf16(target).value().c_str(), FILE_ATTRIBUTE_READONLY);

  const std::string part = target + ".part";
  auto f = DiskFile::open(part, DiskFile::Mode::createToRename);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->write("new", 3).ok());
  // A folder in the way: refused, naming both paths, and nothing moves.
  Status refused = f->renameOver(folder);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().message().rfind("не переименовать " + part + " в " + folder + ": ", 0),
            0u)
      << refused.error().message();
  EXPECT_TRUE(statPath(folder)->isDir);
  EXPECT_TRUE(pathExists(part));
  // The read-only target is replaced in one step; the file is still open.
  ASSERT_TRUE(f->renameOver(target).ok());
  ASSERT_TRUE(f->write("er", 2).ok());
  ASSERT_TRUE(f->close().ok());
  EXPECT_EQ(*readFile(target), "newer");
  EXPECT_FALSE(pathExists(part));

  // A relative target is taken against the current folder.
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(utf16(dir).value().c_str()));
  auto g = DiskFile::open("second.part", DiskFile::Mode::createToRename);
  ASSERT_TRUE(g.ok());
  ASSERT_TRUE(g->write("2", 1).ok());
  Status relative = g->renameOver("папка\\second.dll");
  (void)g->close();
  SetCurrentDirectoryW(before);
  ASSERT_TRUE(relative.ok()) << relative.error().message();
  EXPECT_EQ(*readFile(joinPath(folder, "second.dll")), "2");
}

// A folder renamed through its own handle without replacing: anything at the
// new name, a folder or a file, makes it fail as alreadyExists and nothing
// moves; a free name takes the folder with what is in it.
TEST(Fs, AFolderRenamedThroughItsHandleNeverReplacesWhatIsThere) {
  TempDir tmp;
  const std::string dir = joinPath(tmp.path(), "папка");
  ASSERT_TRUE(makeDirs(dir).ok());
  ASSERT_TRUE(writeFile(joinPath(dir, "inside.txt"), "inside").ok());
  const std::string takenByFolder = joinPath(tmp.path(), "занято"),
                    takenByFile = joinPath(tmp.path(), "файл"),
                    free = joinPath(tmp.path(), "свободно");
  ASSERT_TRUE(makeDirs(takenByFolder).ok());
  ASSERT_TRUE(writeFile(takenByFile, "file").ok());
  UniqueFile h(CreateFileW(utf16(dir).value().c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(h);
  for (const std::string& taken : {takenByFolder, takenByFile}) {
    SCOPED_TRACE(taken);
    const Status refused = renameOpened(h.get(), dir, taken, false);
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(refused.error().kind(), ErrorKind::alreadyExists) << refused.error().message();
    EXPECT_TRUE(pathExists(joinPath(dir, "inside.txt")));
  }
  EXPECT_EQ(*readFile(takenByFile), "file");
  EXPECT_FALSE(pathExists(joinPath(takenByFolder, "inside.txt")));
  ASSERT_TRUE(renameOpened(h.get(), dir, free, false).ok());
  EXPECT_FALSE(pathExists(dir));
  EXPECT_EQ(*readFile(joinPath(free, "inside.txt")), "inside");
}

TEST(Fs, DurableReplaceAndFlushKeepTheBytesAndNameWhatIsMissing) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "a.part"), b = joinPath(tmp.path(), "b.exe");
  ASSERT_TRUE(writeFile(a, "new build").ok());
  ASSERT_TRUE(writeFile(b, "old build").ok());
  SetFileAttributesW(utf16(b).value().c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(flushToDisk(a).ok());
  ASSERT_TRUE(replaceFileDurably(a, b).ok());
  EXPECT_EQ(*readFile(b), "new build");
  EXPECT_FALSE(pathExists(a));
  // Nothing to flush or rename: both fail, naming the path, and the target stays.
  Status flushed = flushToDisk(a);
  ASSERT_TRUE(flushed.failed());
  EXPECT_NE(flushed.error().message().find(a), std::string::npos) << flushed.error().message();
  EXPECT_TRUE(replaceFileDurably(a, b).failed());
  EXPECT_EQ(*readFile(b), "new build");
}

TEST(Fs, RemoveFileRemovesReadOnly) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "ro");
  ASSERT_TRUE(writeFile(a, "x").ok());
  SetFileAttributesW(utf16(a).value().c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(removeFile(a).ok());
  EXPECT_FALSE(pathExists(a));
  EXPECT_TRUE(removeFile(a).failed());
}

TEST(Fs, WriteFileReplacingLeavesNoTemporaryAndAppendAppends) {
  TempDir tmp;
  std::string a = joinPath(tmp.path(), "m.json");
  ASSERT_TRUE(writeFileReplacing(a, "one").ok());
  ASSERT_TRUE(writeFileReplacing(a, "two").ok());
  EXPECT_EQ(*readFile(a), "two");
  EXPECT_EQ(testing::entryCount(tmp.path()), 1);
  ASSERT_TRUE(appendFile(a, "3").ok());
  EXPECT_EQ(*readFile(a), "two3");
}

// A replacing write never rewrites the old file: a reader (or a crash) sees the
// old bytes or the new ones. Windows refuses the rename while any program holds
// the target open, whatever sharing it allows; a reader that also shares
// writing is what tells a replacing write from one in place, which would go
// through it.
TEST(Fs, WriteFileReplacingMakesANewFileAndOnlyFallsBackInPlaceWhenAsked) {
  TempDir tmp;
  const std::string a = joinPath(tmp.path(), "update.json");
  ASSERT_TRUE(writeFile(a, "old record").ok());
  const std::uint64_t before = testing::fileIdentity(a);
  ASSERT_NE(before, 0u);
  ASSERT_TRUE(writeFileReplacing(a, "new record").ok());
  EXPECT_EQ(*readFile(a), "new record");
  EXPECT_NE(testing::fileIdentity(a), before) << "rewritten in place";

  const struct {
    const char* name;
    DWORD share;
    WhenHeld whenHeld;
    const char* after;
  } cases[] = {
      {"read+write, fail", FILE_SHARE_READ | FILE_SHARE_WRITE, WhenHeld::fail, "new record"},
      {"read+write, in place", FILE_SHARE_READ | FILE_SHARE_WRITE, WhenHeld::writeInPlace,
       "newest"},
      {"read+delete, fail", FILE_SHARE_READ | FILE_SHARE_DELETE, WhenHeld::fail, "new record"},
      // Neither way gets past a reader that shares no writing.
      {"read+delete, in place", FILE_SHARE_READ | FILE_SHARE_DELETE, WhenHeld::writeInPlace,
       "new record"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(writeFileReplacing(a, "new record").ok());
    {
      UniqueFile reader(CreateFileW(utf16(a).value().c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(reader) << c.name;
      Status s = writeFileReplacing(a, "newest", c.whenHeld);
      EXPECT_EQ(s.ok(), std::string(c.after) == "newest") << c.name;
    }
    EXPECT_EQ(*readFile(a), c.after) << c.name;
  }
  EXPECT_EQ(testing::entryCount(tmp.path()), 1) << "no temporary file outlives a refused rename";
}

// A folder nested past the plain form's limit: seven elements of 40 characters.
std::string deepFolder(const std::string& under) {
  std::string p = under;
  for (char c = 'a'; c < 'h'; ++c) p = joinPath(p, std::string(40, c));
  return p;
}

TEST(Fs, SystemPathTurnsLongPathsIntoTheExtendedForm) {
  EXPECT_EQ(systemPath("C:\\data\\app\\x.dll"), L"C:\\data\\app\\x.dll");
  EXPECT_EQ(systemPath("app\\x.dll"), L"app\\x.dll") << "short paths stay as given";
  const std::string longFull = deepFolder("C:\\data") + "\\.\\x.dll";
  EXPECT_EQ(systemPath(longFull), utf16("\\\\?\\" + deepFolder("C:\\data") + "\\x.dll").value());
  EXPECT_EQ(systemPath(deepFolder("\\\\host\\share")),
            utf16("\\\\?\\UNC\\host\\share\\" + deepFolder("")).value());

  // A long relative path is made full against the current folder first.
  TempDir tmp;
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(utf16(tmp.path()).value().c_str()));
  const std::wstring relative = systemPath(deepFolder("rel"));
  SetCurrentDirectoryW(before);
  EXPECT_EQ(relative, utf16("\\\\?\\" + deepFolder(joinPath(tmp.path(), "rel"))).value());
}

TEST(Fs, OperationsWorkPastThePlainPathLimit) {
  TempDir tmp;
  const std::string dir = deepFolder(joinPath(tmp.path(), "Иван"));
  const std::string a = joinPath(dir, "файл.dll"), b = joinPath(dir, "b.dll");
  ASSERT_GT(utf16(a).value().size(), 300u);
  ASSERT_TRUE(makeDirs(dir).ok());
  EXPECT_TRUE(statPath(dir)->isDir);
  ASSERT_TRUE(writeFileReplacing(a, "one").ok());
  ASSERT_TRUE(appendFile(a, "+").ok());
  EXPECT_EQ(*readFile(a), "one+");
  EXPECT_EQ(statPath(a)->size, 4);
  ASSERT_TRUE(writeFile(b, "two").ok());
  SetFileAttributesW(systemPath(a).c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(replaceFile(b, a).ok());
  EXPECT_EQ(*readFile(a), "two");
  EXPECT_FALSE(pathExists(b));
  EXPECT_TRUE(removeFile(a).ok());
  EXPECT_FALSE(pathExists(a));
  EXPECT_TRUE(removeDir(dir).ok());
  EXPECT_FALSE(pathExists(dir));

  // Messages name the path as the caller gave it, never the extended form.
  auto missing = readFile(a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("не открыть " + a + ": ", 0), 0u)
      << missing.error().message();
}

template <class T>
Status outcomeOf(const Result<T>& r) {
  return r.ok() ? Status() : Status(r.error());
}

TEST(Fs, ErrorsCarryTheSystemTextAndTheKindCodeTellsApart) {
  auto r = readFile("Z:\\does\\not\\exist\\x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("не открыть Z:\\does\\not\\exist\\x: "), std::string::npos);
  EXPECT_GT(r.error().root().message().size(), 5u);

  TempDir tmp;
  const std::string file = joinPath(tmp.path(), "файл");
  ASSERT_TRUE(writeFile(file, "x").ok());
  UniqueFile holder(CreateFileW(utf16(file).value().c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  const struct {
    const char* name;
    Status outcome;
    ErrorKind kind;
  } cases[] = {
      {"missing file", outcomeOf(readFile(joinPath(tmp.path(), "нет"))), ErrorKind::notFound},
      {"missing folder on the way", outcomeOf(readFile(joinPath(tmp.path(), "нет\\x"))),
       ErrorKind::notFound},
      {"file there already", outcomeOf(DiskFile::open(file, DiskFile::Mode::createNew)),
       ErrorKind::alreadyExists},
      {"held without sharing", writeFile(file, "y"), ErrorKind::denied},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.outcome.failed()) << c.name;
    EXPECT_EQ(c.outcome.error().kind(), c.kind) << c.name << ": " << c.outcome.error().message();
  }
}

}  // namespace lumo
