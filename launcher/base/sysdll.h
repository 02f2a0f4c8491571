// System DLLs that are not on the known-DLL list (winhttp, dwmapi, ...) would be
// looked up beside the executable first, which for a launcher sitting in a
// Downloads folder means loading whatever was planted there. They are bound at
// run time from the system directory only.
#pragma once

#include <windows.h>

namespace lumo {

// Restricts the process's DLL search to the system directory. Call first in main.
void hardenDllSearch();

// The module loaded from the system directory (cached for the process), or null.
HMODULE systemLibrary(const wchar_t* name);

// A function of such a module, or null.
template <class F>
F systemFunction(const wchar_t* dll, const char* name) {
  HMODULE m = systemLibrary(dll);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace lumo
