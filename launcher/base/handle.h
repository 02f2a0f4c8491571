// One move-only owner for every kind of Windows handle. The invalid value is
// part of the type because the API is not consistent: CreateFileW fails with
// INVALID_HANDLE_VALUE, most other functions with null.
#pragma once

#include <windows.h>

#include <utility>

namespace lumo {

// Keeps one handle in h_ and closes it through the Traits parameter, which supplies the handle
// type, the value that means empty and the closing call. A move empties its source through
// release(), and reset() closes what the target held before, so a handle passed between these
// objects has one owner at a time. The aliases at the end bind the template to the traits structs.
template <class Traits>
class UniqueHandle {
 public:
  using pointer = typename Traits::type;

  UniqueHandle() = default;
  explicit UniqueHandle(pointer h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  pointer get() const { return h_; }
  // Validity is only a comparison with the traits' empty value, so a null HANDLE put into a
  // UniqueFile counts as valid.
  bool valid() const { return h_ != Traits::invalid(); }
  explicit operator bool() const { return valid(); }
  // The caller must close what this returns; the destructor then finds the empty value and does
  // nothing.
  pointer release() { return std::exchange(h_, Traits::invalid()); }
  void reset(pointer h = Traits::invalid()) {
    // The new value is stored before the old one is closed, so h_ does not name a closed handle
    // meanwhile. h must not be the handle already held: that would be closed and still kept.
    pointer old = std::exchange(h_, h);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  pointer h_ = Traits::invalid();
};

struct KernelHandleTraits {
  using type = HANDLE;
  static type invalid() { return nullptr; }
  static void close(type h) { ::CloseHandle(h); }
};
struct FileHandleTraits {
  using type = HANDLE;
  static type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(type h) { ::CloseHandle(h); }
};
// Search handles look like file handles but must go to FindClose, hence traits of their own.
struct FindHandleTraits {
  using type = HANDLE;
  static type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(type h) { ::FindClose(h); }
};
struct ModuleTraits {
  using type = HMODULE;
  static type invalid() { return nullptr; }
  static void close(type h) { ::FreeLibrary(h); }
};
// Memory the security functions allocate for their results.
struct LocalMemTraits {
  using type = HLOCAL;
  static type invalid() { return nullptr; }
  static void close(type h) { ::LocalFree(h); }
};
template <class T>
struct GdiObjectTraits {
  using type = T;
  static type invalid() { return nullptr; }
  static void close(type h) { ::DeleteObject(h); }
};

using UniqueHandleK = UniqueHandle<KernelHandleTraits>;  // processes, threads, events
using UniqueFile = UniqueHandle<FileHandleTraits>;
using UniqueFind = UniqueHandle<FindHandleTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueLocal = UniqueHandle<LocalMemTraits>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using UniquePen = UniqueHandle<GdiObjectTraits<HPEN>>;
using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;

}  // namespace lumo
