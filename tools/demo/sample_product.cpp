// A stand-in product for the demo: says how it was started and ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
// The console may be a Linux terminal under Wine: write UTF-8 bytes as they are.
void say(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  say(L"sample product: started in " + std::wstring(cwd) + L" with " + std::to_wstring(argc - 1) +
      L" argument(s)\n");
  for (int i = 1; i < argc; ++i) say(L"  [" + std::to_wstring(i) + L"] " + argv[i] + L"\n");
  return 0;
}
