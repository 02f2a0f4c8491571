// A unique temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/random.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/tree.h"

namespace lumo {

// Deletes a tree without following links: a link is removed as a link.
inline void removeTreeForTest(const std::wstring& dir) { (void)removeTree(utf8(dir)); }

// A path under the system temp folder that no other test, run or process
// uses: name, a dash and random digits. Throws, failing the test, when the
// system's generator cannot be reached.
inline std::string uniqueTempPath(const std::string& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  auto unique = uniqueName(utf8(base) + name + "-");
  if (!unique.ok()) throw std::runtime_error("no temporary name: " + unique.error().message());
  return unique.value();
}

class TempDir {
 public:
  // name may hold non-ASCII text; the folder is made under the system temp folder.
  explicit TempDir(const std::string& name = "lumo-test") : path_(uniqueTempPath(name)) {
    CreateDirectoryW(utf16(path_).value().c_str(), nullptr);
  }
  ~TempDir() { removeTreeForTest(utf16(path_).value()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumo
