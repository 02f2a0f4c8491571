// System DLLs that are not on the known-DLL list (winhttp, dwmapi, ...) would be
// looked up beside the executable first, which for a launcher sitting in a
// Downloads folder means loading whatever was planted there. They are bound at
// run time from the system directory only.
#pragma once

#include <windows.h>

namespace lumo {

// Restricts the process's DLL search to the system directory. Call first in main.
// Nothing of it reaches processes this one starts, once
// restoreDllSearchForChildren has run.
void hardenDllSearch();

// Undoes what of hardenDllSearch a child process would inherit (the DLL
// directory, set only on systems without default DLL directories), so that a
// program started next searches for DLLs as if started on its own. Call right
// before starting it; on such systems this process's own later loads then
// search the standard way again, so start nothing else first.
void restoreDllSearchForChildren();

// The module loaded from the system directory (cached for the process), or null.
HMODULE systemLibrary(const wchar_t* name);

// A function of such a module, or null.
template <class F>
F systemFunction(const wchar_t* dll, const char* name) {
  HMODULE m = systemLibrary(dll);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace lumo
