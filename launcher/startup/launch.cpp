#include "startup/launch.h"

#include <windows.h>

#include <vector>

#include "base/args.h"
#include "base/cmdline.h"
#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/stop_event.h"
#include "base/sysdll.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/data_folder.h"
#include "records/report.h"
#include "release/manifest_store.h"
#include "service/service_run.h"
#include "startup/options.h"

namespace lumo {

namespace {

constexpr const char* kDefaultEntry = kProductProgram;

// GetStdHandle answers null for a handle the process never had and
// INVALID_HANDLE_VALUE when asking fails; both mean "none" for the child.
HANDLE stdHandle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

BOOL CALLBACK closeWindowOf(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

BOOL WINAPI ignoreCtrl(DWORD) { return TRUE; }

// The polite request to end: WM_CLOSE for a program with windows, Ctrl+C for
// a console program, which has none. The event reaches every process on the
// console, so ours joins it only for the moment and ignores the event itself.
void askToEnd(DWORD pid) {
  EnumWindows(closeWindowOf, static_cast<LPARAM>(pid));
  if (AttachConsole(pid)) {
    SetConsoleCtrlHandler(ignoreCtrl, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
  }
}

// How the wait for the product ended.
enum class ProductWait { ended, endedOnRequest };

// A failed wait's error is read here, at once: the stop's event is closed
// after it, and closing may change the thread's last error.
Result<ProductWait> waited(DWORD result, ProductWait otherwise) {
  if (result == WAIT_FAILED) return lastError();
  return otherwise;
}

// Waits until the product has ended. A stop request first asks it to end and,
// after kStopGraceMs, ends it by force. Without the stop's event (none could be
// made) the product is waited for alone, as it is when no stop can come.
Result<ProductWait> waitForProduct(HANDLE process, DWORD pid, const std::stop_token& stop) {
  const StopEvent stopEvent(stop);
  if (!stop.stop_possible() || !stopEvent.get())
    return waited(WaitForSingleObject(process, INFINITE), ProductWait::ended);
  HANDLE both[2] = {process, stopEvent.get()};
  const DWORD first = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  if (first != WAIT_OBJECT_0 + 1) return waited(first, ProductWait::ended);
  askToEnd(pid);
  if (WaitForSingleObject(process, kStopGraceMs) == WAIT_TIMEOUT) TerminateProcess(process, 1);
  return waited(WaitForSingleObject(process, INFINITE), ProductWait::endedOnRequest);
}

}  // namespace

std::string entryName(const DataFolder& folder) {
  auto local = loadManifestHead(folder.localManifest());
  if (!local.ok() || local->entry.empty()) return kDefaultEntry;
  return local->entry;
}

LaunchEnd launch(const DataFolder& folder, std::stop_token stop) {
  const Records& records = folder.records();
  const std::string& appDir = folder.appDir();
  const std::string entry = joinPath(appDir, entryName(folder));
  if (!statPath(entry).ok()) {
    records.fail("не найден %s", entry);
    return LaunchEnd::notStarted;
  }

  const Args& args = processArgs();
  std::wstring cmd =
      utf16(buildCommandLine(entry, std::vector<std::string>(args.begin() + 1, args.end())))
          .value_or(L"");

  // The product gets the launcher's own standard handles, whatever they are
  // (a console, a redirected file, a pipe) or none at all. A handle only
  // reaches the child through inheritance, so each one we have is marked
  // inheritable first; a console pseudo-handle refuses that and is harmless.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = stdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = stdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = stdHandle(STD_ERROR_HANDLE);
  bool inherit = false;
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (!h) continue;
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    inherit = true;
  }

  const DWORD flags = hasOption(args, "--console") ? 0 : CREATE_NO_WINDOW;
  // The product searches for its DLLs as it would when started on its own.
  restoreDllSearchForChildren();
  PROCESS_INFORMATION pi{};
  const std::wstring wentry = utf16(entry).value_or(L""), wdir = utf16(appDir).value_or(L"");
  if (!CreateProcessW(wentry.c_str(), cmd.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags,
                      nullptr, wdir.c_str(), &si, &pi)) {
    const Error why = lastError();
    records.fail("не удалось запустить программу: %v", why);
    return LaunchEnd::notStarted;
  }
  UniqueHandleK process(pi.hProcess);
  UniqueHandleK thread(pi.hThread);
  thread.reset();
  records.logf("запущено: %s", entry);

  const Result<ProductWait> wait = waitForProduct(process.get(), pi.dwProcessId, stop);
  if (!wait.ok()) {
    records.logf("программа завершилась: %v", wait.error());
    return LaunchEnd::endedByItself;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) {
    const Error why = lastError();
    records.logf("программа завершилась: %v", why);
  } else if (code != 0) {
    records.logf("программа завершилась: %v", Error(exitStatusText(code)));
  }
  return *wait == ProductWait::endedOnRequest ? LaunchEnd::endedOnRequest
                                              : LaunchEnd::endedByItself;
}

}  // namespace lumo
