// Stands in for the Windows service control program "sc.exe" in end-to-end
// runs (Wine's own cannot "qc" or "config"). It keeps the one service's state
// in a JSON file, prints what Windows prints for a query, records every
// invocation exactly as received, and fails or hangs on the commands it is
// told to.
//
// LUMO_SC_STATE   the state file (required); absent file = no service
// LUMO_SC_RECORD  a file each invocation is appended to, one JSON line each
// LUMO_SC_FAIL    commands, comma-separated, that end with status 5
// LUMO_SC_HANG    a command that never ends
// LUMO_SC_STOP_POLLS  how many "query" runs after a stop still see the service
//                 STOP_PENDING (default 1, as a stop on Windows only asks;
//                 "never" for a service that never stops); a start before it
//                 has stopped fails with 1056, as on Windows
// LUMO_SC_RUSSIAN labels as a Russian system prints them
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The first call measures and the second fills. With the length passed explicitly no terminator is
// counted, so an empty string converts to an empty string and embedded zeros survive.
std::string utf8(const std::wstring& w) {
  int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string s(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), len, nullptr,
                      nullptr);
  return s;
}

std::wstring fromUtf8(const std::string& s) {
  int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), len);
  return w;
}

// Unset, empty and too long all come back as an empty string, so a variable set to nothing counts
// as not set for every switch read through here.
std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

// The result tells only whether the file could be opened: an empty file gives true with nothing
// appended, and a read error ends the loop just as the end of the file does.
bool readAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return true;
}

void writeAll(const std::wstring& path, const std::string& bytes, bool append) {
  // With FILE_APPEND_DATA alone each write lands at the current end of the file, so records of
  // earlier runs are kept. Without append, CREATE_ALWAYS empties the file first, so a shorter
  // state leaves no tail of the longer one behind.
  HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

// Console programs write to a pipe or file in the OEM code page.
void say(const std::wstring& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  int len = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), len,
                      nullptr, nullptr);
  DWORD put = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
}

// Prints the error and hands the code back, so a caller can return it straight from wmain as the
// exit status: code 5 for OpenService prints "[SC] OpenService FAILED 5:" and the process ends
// with 5.
int failed(const wchar_t* call, int code, const wchar_t* text) {
  say(std::wstring(L"[SC] ") + call + L" FAILED " + std::to_wstring(code) + L":\r\n\r\n" + text +
      L"\r\n\r\n");
  return code;
}

// Compares whole entries, case-sensitive and without trimming spaces. For "qc,config" it tests
// "qc" from 0 to 2, then "config" from 3 to 9; at becomes 10, past the size of 9, and the loop
// ends.
bool listed(const std::wstring& list, const std::wstring& cmd) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(L',', at);
    if (end == std::wstring::npos) end = list.size();
    if (list.substr(at, end - at) == cmd) return true;
    at = end + 1;
  }
  return false;
}

// The value after an option name such as "binPath=" among the arguments.
std::string option(const std::vector<std::wstring>& args, const wchar_t* name) {
  // Starts past the program and the command. The bound i + 1 keeps a name that stands last, with
  // no value after it, from reading beyond the arguments; it counts as absent and gives an empty
  // string.
  for (std::size_t i = 2; i + 1 < args.size(); ++i)
    if (_wcsicmp(args[i].c_str(), name) == 0) return utf8(args[i + 1]);
  return {};
}

// The label as the system's language has it, padded to the colon's column.
std::wstring label(const wchar_t* english, const wchar_t* russian) {
  std::wstring text = env(L"LUMO_SC_RUSSIAN").empty() ? english : russian;
  // Only pads, never cuts: BINARY_PATH_NAME has 16 characters and gets three spaces, while the 20
  // characters of the Russian SERVICE_START_NAME label push its colon one column to the right.
  if (text.size() < 19) text.resize(19, L' ');
  return L"        " + text + L": ";
}

std::wstring queryText(const nlohmann::json& s) {
  // Any start value other than "auto", a missing one included, is shown as DEMAND_START.
  const bool autoStart = s.value("start", "") == "auto";
  const bool russian = !env(L"LUMO_SC_RUSSIAN").empty();
  return std::wstring(russian ? L"[SC] QueryServiceConfig: успех"
                              : L"[SC] QueryServiceConfig SUCCESS") +
         L"\r\n\r\n" + (russian ? L"Имя_службы: tarvo\r\n" : L"SERVICE_NAME: tarvo\r\n") +
         label(L"TYPE", L"Тип") + L"10  WIN32_OWN_PROCESS \r\n" +
         label(L"START_TYPE", L"Тип_запуска") +
         (autoStart ? L"2   AUTO_START" : L"3   DEMAND_START") + L"\r\n" +
         label(L"ERROR_CONTROL", L"Управление_ошибками") + L"1   NORMAL\r\n" +
         label(L"BINARY_PATH_NAME", L"Имя_двоичного_файла") + fromUtf8(s.value("binPath", "")) +
         L"\r\n" + label(L"LOAD_ORDER_GROUP", L"Группа_запуска") + L"\r\n" + label(L"TAG", L"Тег") +
         L"0\r\n" + label(L"DISPLAY_NAME", L"Выводимое_имя") +
         fromUtf8(s.value("displayName", "tarvo")) + L"\r\n" +
         label(L"DEPENDENCIES", L"Зависимости") + L"\r\n" +
         label(L"SERVICE_START_NAME", L"Начальное_имя_службы") + L"LocalSystem\r\n";
}

std::wstring stateText(const std::string& state) {
  const wchar_t* number = state == "running"        ? L"4  RUNNING"
                          : state == "stop_pending" ? L"3  STOP_PENDING"
                                                    : L"1  STOPPED";
  return L"\r\n" +
         std::wstring(env(L"LUMO_SC_RUSSIAN").empty() ? L"SERVICE_NAME: tarvo\r\n"
                                                      : L"Имя_службы: tarvo\r\n") +
         label(L"TYPE", L"Тип") + L"10  WIN32_OWN_PROCESS\r\n" + label(L"STATE", L"Состояние") +
         number +
         L"\r\n                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n" +
         label(L"WIN32_EXIT_CODE", L"Код_выхода_Win32") + L"0  (0x0)\r\n" +
         label(L"SERVICE_EXIT_CODE", L"Код_выхода_службы") + L"0  (0x0)\r\n" +
         label(L"CHECKPOINT", L"Контрольная_точка") + L"0x0\r\n" +
         label(L"WAIT_HINT", L"Ожидание") + L"0x0\r\n";
}

}  // namespace

// One run handles one command, and what must last until the next run goes through the state file.
// The order matters: record first, then the forced hang or failure, then the service name, and
// only then the state.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv, argv + argc);
  nlohmann::json rec;
  rec["argv"] = nlohmann::json::array();
  for (std::size_t i = 1; i < args.size(); ++i) rec["argv"].push_back(utf8(args[i]));
  rec["commandLine"] = utf8(GetCommandLineW());
  wchar_t cwd[32768];
  DWORD cn = GetCurrentDirectoryW(32768, cwd);
  rec["cwd"] = utf8(std::wstring(cwd, cn));
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char probe;
  DWORD got = 0;
  // Tries to read one byte: a missing handle, a failed read or the end of input all count as
  // empty. An open pipe with nothing written to it would block here.
  rec["stdinEmpty"] =
      !in || in == INVALID_HANDLE_VALUE || !ReadFile(in, &probe, 1, &got, nullptr) || got == 0;
  rec["consoleWindow"] = GetConsoleWindow() != nullptr && IsWindowVisible(GetConsoleWindow());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  // -1 means the starter gave no show state, which keeps it apart from 0, the value of SW_HIDE.
  rec["showWindow"] = (si.dwFlags & STARTF_USESHOWWINDOW) ? static_cast<int>(si.wShowWindow) : -1;
  rec["pid"] = GetCurrentProcessId();
  const std::wstring record = env(L"LUMO_SC_RECORD");
  // Written before any check, so invocations that later hang or fail are recorded too. dump()
  // without indentation escapes line breaks inside strings, which keeps each record on one line.
  if (!record.empty()) writeAll(record, rec.dump() + "\n", true);

  const std::wstring statePath = env(L"LUMO_SC_STATE");
  if (statePath.empty() || args.size() < 2)
    return failed(L"usage", 87, L"LUMO_SC_STATE is not set.");
  const std::wstring cmd = args[1];
  // Unlike the fail list this is compared as one whole value. It comes first, so a command named
  // in both variables hangs.
  if (env(L"LUMO_SC_HANG") == cmd) Sleep(INFINITE);
  // Returns before the state file is read, so a forced failure changes nothing and looks the same
  // with or without a service.
  if (listed(env(L"LUMO_SC_FAIL"), cmd)) return failed(L"OpenService", 5, L"Access is denied.");
  if (args.size() < 3 || args[2] != L"tarvo")
    return failed(L"OpenService", 1060,
                  L"The specified service does not exist as an installed service.");

  std::string text;
  nlohmann::json state;
  // Parsing without exceptions yields a discarded value for bad JSON, so an empty or malformed
  // file counts as no service, just like an absent one, and create may then overwrite it.
  const bool exists = readAll(statePath, text) &&
                      !(state = nlohmann::json::parse(text, nullptr, false)).is_discarded();
  auto save = [&] { writeAll(statePath, state.dump(), false); };
  const wchar_t* missing = L"The specified service does not exist as an installed service.";

  if (cmd == L"create") {
    if (exists) return failed(L"CreateService", 1073, L"The specified service already exists.");
    state = {{"binPath", option(args, L"binPath=")},
             {"start", option(args, L"start=")},
             {"displayName", option(args, L"DisplayName=")},
             {"state", "stopped"}};
    save();
    say(L"[SC] CreateService SUCCESS\r\n");
    return 0;
  }
  if (!exists) return failed(L"OpenService", 1060, missing);
  if (cmd == L"qc") {
    say(queryText(state));
    return 0;
  }
  if (cmd == L"config") {
    const std::string bin = option(args, L"binPath=");
    // An absent or empty binPath= keeps the stored path; other options given to config do not
    // reach the state.
    if (!bin.empty()) state["binPath"] = bin;
    save();
    say(L"[SC] ChangeServiceConfig SUCCESS\r\n");
    return 0;
  }
  if (cmd == L"failure") {
    // Both values are replaced together, so an option left out is stored as an empty string.
    state["reset"] = option(args, L"reset=");
    state["actions"] = option(args, L"actions=");
    save();
    say(L"[SC] ChangeServiceConfig2 SUCCESS\r\n");
    return 0;
  }
  if (cmd == L"failureflag") {
    if (args.size() < 4) return failed(L"usage", 87, L"No flag.");
    state["failureFlag"] = utf8(args[3]);
    save();
    say(L"[SC] ChangeServiceConfig2 SUCCESS\r\n");
    return 0;
  }
  if (cmd == L"query") {
    // Only query moves a pending stop on, and it does so before printing. With pending at 1 the
    // first query lowers it to 0 and still shows STOP_PENDING; the second finds 0 and shows
    // STOPPED. A negative count matches neither branch and stays pending for good.
    if (state.value("state", "") == "stop_pending") {
      const int pending = state.value("pending", 0);
      if (pending == 0) state["state"] = "stopped";
      else if (pending > 0) state["pending"] = pending - 1;
      save();
    }
    say(stateText(state.value("state", "")));
    return 0;
  }
  if (cmd == L"start") {
    if (state.value("state", "") != "stopped")
      return failed(L"StartService", 1056, L"An instance of the service is already running.");
    state["state"] = "running";
    save();
    return 0;
  }
  if (cmd == L"stop") {
    // Must come before the test for "running", which would otherwise answer a second stop with
    // 1062 instead of 1061.
    if (state.value("state", "") == "stop_pending")
      return failed(L"ControlService", 1061,
                    L"The service cannot accept control messages at this time.");
    if (state.value("state", "") != "running")
      return failed(L"ControlService", 1062, L"The service has not been started.");
    const std::wstring polls = env(L"LUMO_SC_STOP_POLLS");
    state["state"] = "stop_pending";
    // Text that is not a number becomes 0 through _wtoi, and then the very next query already
    // shows STOPPED.
    state["pending"] = polls == L"never" ? -1 : polls.empty() ? 1 : _wtoi(polls.c_str());
    save();
    return 0;
  }
  if (cmd == L"delete") {
    // The file is the service, so removing it takes effect at once, even while the state is
    // running, and the next create starts afresh.
    DeleteFileW(statePath.c_str());
    say(L"[SC] DeleteService SUCCESS\r\n");
    return 0;
  }
  return failed(L"usage", 87, L"Unknown command.");
}
