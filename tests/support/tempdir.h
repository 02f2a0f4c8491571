// A unique temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "base/syserror.h"
#include "base/tree.h"

namespace lumo {

// Deletes a tree without following links: a link is removed as a link.
inline void removeTreeForTest(const std::wstring& dir) { (void)removeTree(narrow(dir)); }

class TempDir {
 public:
  // name may hold non-ASCII text; the folder is made under the system temp folder.
  explicit TempDir(const std::string& name = "lumo-test") {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = narrow(base) + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()) + "-" + std::to_string(counter++);
    CreateDirectoryW(wide(path_).c_str(), nullptr);
  }
  ~TempDir() { removeTreeForTest(wide(path_)); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumo
