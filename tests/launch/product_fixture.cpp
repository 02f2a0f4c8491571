// Stands in for the product in end-to-end runs: records what it was started
// with, says one line on its standard output and exits with the code it is
// told. The record is JSON so arguments with any characters survive exactly.
//
// Where the record goes: LUMO_PRODUCT_RECORD, else "record.json" beside the
// program. The exit code: LUMO_PRODUCT_EXIT, else "exit-code.txt" beside the
// program, else 0.
//
// With "linger.txt" beside the program it stays running, like a product run
// as a service, until it is asked to end: WM_CLOSE to its window or Ctrl+C or
// Ctrl+Break to its console. It then writes how it was asked ("close" or
// "ctrl") to "ended.txt" beside the program and exits with 0.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "base/product_names.h"

namespace {

std::string utf8(const wchar_t* w, int n = -1) {
  int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(len, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  if (n == -1 && !s.empty()) s.pop_back();
  return s;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::wstring ownDir() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

const char* handleKind(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_CHAR: return "char";
    default: return "unknown";
  }
}

std::string readSmall(const std::wstring& path) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char buf[64] = {};
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

DWORD parentProcessId() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD parent = 0;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (e.th32ProcessID == GetCurrentProcessId()) parent = e.th32ParentProcessID;
  CloseHandle(snap);
  return parent;
}

// Progress windows of the process that started this one: the launcher must
// have closed its window before it starts the product.
int launcherWindows() {
  struct Search {
    DWORD parent;
    int count;
  } search{parentProcessId(), 0};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[64] = {};
        GetClassNameA(w, cls, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == s->parent && std::strcmp(cls, lumo::kWindowClass) == 0) ++s->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.count;
}

DWORD mainThread = 0;
const wchar_t* endedBy = L"";

BOOL WINAPI onCtrl(DWORD) {
  endedBy = L"ctrl";
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

LRESULT CALLBACK lingerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    endedBy = L"close";
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Runs until asked to end; a window may be impossible (a service's desktop),
// the console request still works then.
void linger(const std::wstring& dir) {
  mainThread = GetCurrentThreadId();
  SetConsoleCtrlHandler(onCtrl, TRUE);
  WNDCLASSW wc{};
  wc.lpfnWndProc = lingerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumoProductFixture";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"product fixture", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                  nullptr, nullptr, wc.hInstance, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  std::string how = utf8(endedBy);
  HANDLE f = CreateFileW((dir + L"\\ended.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD put = 0;
    WriteFile(f, how.data(), static_cast<DWORD>(how.size()), &put, nullptr);
    CloseHandle(f);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  nlohmann::json rec;
  // Both splitters: the C runtime's (argv) and the shell's. They agree on
  // everything a correctly quoted command line holds.
  rec["argv"] = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) rec["argv"].push_back(utf8(argv[i]));
  int n = 0;
  LPWSTR* shell = CommandLineToArgvW(GetCommandLineW(), &n);
  rec["shellArgv"] = nlohmann::json::array();
  for (int i = 0; i < n; ++i) rec["shellArgv"].push_back(utf8(shell[i]));
  LocalFree(shell);
  rec["commandLine"] = utf8(GetCommandLineW());

  wchar_t cwd[32768];
  DWORD cn = GetCurrentDirectoryW(32768, cwd);
  rec["cwd"] = utf8(cwd, static_cast<int>(cn));
  rec["stdin"] = handleKind(STD_INPUT_HANDLE);
  rec["stdout"] = handleKind(STD_OUTPUT_HANDLE);
  rec["stderr"] = handleKind(STD_ERROR_HANDLE);
  rec["consoleWindow"] = GetConsoleWindow() != nullptr;
  DWORD pids[8];
  rec["consoleProcesses"] = GetConsoleProcessList(pids, 8);
  rec["launcherWindows"] = launcherWindows();

  std::wstring recordPath = env(L"LUMO_PRODUCT_RECORD");
  if (recordPath.empty()) recordPath = ownDir() + L"\\record.json";
  std::string text = rec.dump();
  HANDLE f = CreateFileW(recordPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD put = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(f);
  }

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE) {
    const char line[] = "product fixture says hello\r\n";
    DWORD put = 0;
    WriteFile(out, line, sizeof line - 1, &put, nullptr);
  }

  if (GetFileAttributesW((ownDir() + L"\\linger.txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
    linger(ownDir());
    return 0;
  }

  std::wstring code = env(L"LUMO_PRODUCT_EXIT");
  std::string codeText =
      code.empty() ? readSmall(ownDir() + L"\\exit-code.txt") : utf8(code.c_str());
  return static_cast<int>(std::strtoul(codeText.c_str(), nullptr, 0));
}
