// Placeholder until the launch work lands: finds the default entry and reports
// it missing, or starts it without arguments.
#include "launch.h"

#include <windows.h>

#include "fs.h"
#include "paths.h"
#include "report.h"
#include "syserror.h"

namespace lumo {

std::string entryName(const std::string&) { return "tarvo.exe"; }

void launch(const std::string& dataDir, const std::string& appDir) {
  const std::string entry = joinPath(appDir, entryName(dataDir));
  if (!pathExists(entry)) {
    fail(dataDir, "не найден %s", entry);
    return;
  }
  std::wstring cmd = L"\"" + wide(entry) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wide(entry).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, wide(appDir).c_str(), &si, &pi)) {
    fail(dataDir, "не удалось запустить программу: %v", lastError());
    return;
  }
  CloseHandle(pi.hThread);
  logf(dataDir, "запущено: %s", entry);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
}

}  // namespace lumo
