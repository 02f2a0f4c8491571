/*
 * Runs a launcher process in a temporary folder tree and reports its exit code, whether it timed
 * out and the dialog boxes it showed. A run merges the case's environment with the caller's
 * changes, starts the process suspended, puts it into a job object and only then lets it go.
 * Meanwhile a watcher thread polls the top-level windows, picks the dialogs whose process is in
 * that job, records them and presses OK. The job thus serves both to recognise boxes and to end
 * what is still running. The remaining helpers read back what a run left on disk.
 */
#include "e2e/harness.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/cmdline.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "support/tempdir.h"

namespace lumo::e2e {

namespace {

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

// The current environment with the changes applied; names compare without
// regard to case, as Windows does.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  // Keyed by the upper-case name, so a change to "PROGRAMDATA" replaces an inherited "ProgramData"
  // instead of adding a second entry. The map also yields the block sorted by name, the order
  // Windows documents for it.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // UPPER -> (name, value)
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a row of zero-terminated strings closed by an empty one, so stepping past each
  // terminator ends at that empty string.
  for (wchar_t* p = env; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // Searching from index 1 splits "=C:=C:\x" into the name "=C:" and the value "C:\x"; from
    // index 0 the name would come out empty.
    std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\x" entries start with '='
    if (eq == std::wstring::npos) continue;
    std::wstring name = entry.substr(0, eq);
    vars[upper(name)] = {name, entry.substr(eq + 1)};
  }
  FreeEnvironmentStringsW(env);
  for (const auto& [name, value] : changes) {
    std::wstring wname = utf16(name).value();
    if (value) vars[upper(wname)] = {wname, utf16(*value).value()};
    else vars.erase(upper(wname));
  }
  std::wstring block;
  for (const auto& [key, nv] : vars) {
    block += nv.first + L"=" + nv.second;
    block.push_back(L'\0');
  }
  // This second zero, right after the last entry's own, marks the end of the block.
  block.push_back(L'\0');
  return block;
}

// Icon handles of another process cannot be compared with our own under Wine,
// so the icon is told by what it shows: the error icon is red, the warning
// yellow, the information and question icons blue.
std::string iconKind(HWND box, bool raise) {
  for (HWND c = FindWindowExW(box, nullptr, L"Static", nullptr); c;
       c = FindWindowExW(box, c, L"Static", nullptr)) {
    // A message box's text is a Static control as well; the style's type bits tell the icon from
    // it.
    if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    RECT rc;
    GetClientRect(c, &rc);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return "none";
    HDC src = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    // The negative height makes rows run top-down, and 32 bits per pixel leave no row padding, so
    // pixel i starts at byte 4 * i, in the order blue, green, red.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Draw the icon itself where possible; fall back to what the screen shows.
    HICON icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    RECT all{0, 0, w, h};
    // White fails all three colour tests below, so the icon's transparent parts add to no count.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!icon || !DrawIconEx(mem, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL)) {
      // Wine reads another process's window only through the screen. The
      // launchers of tests running alongside show their top-most progress
      // windows right where boxes appear, so the box goes on top first.
      if (raise) {
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Sleep(50);
      }
      POINT at{0, 0};
      ClientToScreen(c, &at);
      HDC screen = GetDC(nullptr);
      BitBlt(mem, 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
      ReleaseDC(nullptr, screen);
    }
    // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    int red = 0, yellow = 0, blue = 0;
    const auto* px = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < w * h; ++i) {
      const int b = px[4 * i], g = px[4 * i + 1], r = px[4 * i + 2];
      // For example, (200, 40, 40) counts as red, (250, 200, 20) as yellow and (30, 80, 200) as
      // blue; greys and white count as nothing.
      if (r > 150 && g < 110 && b < 110) ++red;
      else if (r > 170 && g > 140 && b < 90) ++yellow;
      else if (b > 150 && r < 120) ++blue;
    }
    // A bitmap cannot be deleted while selected into a device context, hence the old one goes back
    // first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, src);
    // Red or yellow must outnumber both other colours and exceed 10 pixels, so a few stray edge
    // pixels decide nothing. Blue is asked last and needs only the minimum. A question icon, blue
    // too, is therefore reported as "information".
    if (red > yellow && red > blue && red > 10) return "error";
    if (yellow > red && yellow > blue && yellow > 10) return "warning";
    if (blue > 10) return "information";
    return "unknown";
  }
  return "none";
}

std::string windowText(HWND w) {
  wchar_t buf[4096] = {};
  GetWindowTextW(w, buf, 4096);
  return utf8(buf);
}

// Reads and dismisses every dialog box shown by the processes in the job.
class BoxWatcher {
 public:
  BoxWatcher(HANDLE job, std::function<void(HWND)> onBox, bool raiseBoxes)
      : job_(job), onBox_(std::move(onBox)), raise_(raiseBoxes), thread_([this] { loop(); }) {}
  // Joining waits for the current pass over the windows to end, so the job handle and the callback
  // must stay valid until then.
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<MessageBoxSeen> boxes() {
    std::lock_guard<std::mutex> g(mu_);
    return boxes_;
  }

 private:
  void loop() {
    while (!stop_) {
      EnumWindows(&BoxWatcher::visit, reinterpret_cast<LPARAM>(this));
      Sleep(30);
    }
  }
  static BOOL CALLBACK visit(HWND w, LPARAM self) {
    reinterpret_cast<BoxWatcher*>(self)->consider(w);
    return TRUE;
  }
  // IsProcessInJob needs rights Wine does not grant here; the job's own list
  // of process ids works everywhere.
  bool inJob(DWORD pid) {
    // The system's structure ends in an array of one id; the 255 extra slots directly behind it
    // make room for 256.
    struct {
      JOBOBJECT_BASIC_PROCESS_ID_LIST head;
      ULONG_PTR more[255];
    } list{};
    list.head.NumberOfAssignedProcesses = 256;
    if (!QueryInformationJobObject(job_, JobObjectBasicProcessIdList, &list, sizeof list, nullptr))
      return false;
    for (DWORD i = 0; i < list.head.NumberOfProcessIdsInList; ++i)
      if (list.head.ProcessIdList[i] == pid) return true;
    return false;
  }
  void consider(HWND w) {
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    // "#32770" is the window class of standard dialogs, message boxes included.
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (!inJob(pid)) return;
    // A posted OK takes effect later, so the same window can turn up in the next pass; the list
    // keeps it from being recorded twice. Only the watcher thread touches this list, so it needs
    // no lock.
    if (std::find(handled_.begin(), handled_.end(), w) != handled_.end()) {
      PostMessageW(w, WM_COMMAND, IDOK, 0);  // not gone yet: ask again
      return;
    }
    // Runs before the box is read and outside the lock, so a slow callback delays the dismissal
    // but does not block boxes().
    if (onBox_) onBox_(w);
    Sleep(100);  // let the box paint its icon
    wchar_t text[8192] = {};
    GetDlgItemTextW(w, 0xFFFF, text, 8192);
    MessageBoxSeen seen{windowText(w), utf8(text), iconKind(w, raise_)};
    {
      std::lock_guard<std::mutex> g(mu_);
      boxes_.push_back(std::move(seen));
    }
    handled_.push_back(w);
    // Posted rather than sent, so the watcher does not wait for the other process to handle it.
    PostMessageW(w, WM_COMMAND, IDOK, 0);
  }

  HANDLE job_;
  std::function<void(HWND)> onBox_;
  bool raise_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<MessageBoxSeen> boxes_;
  std::vector<HWND> handled_;
  // Declared last because members are initialised in declaration order: the thread starts looping
  // at once and uses the fields above.
  std::thread thread_;
};

}  // namespace

std::string binDir() {
  auto exe = exePath();
  return exe.ok() ? parentDir(*exe) : std::string(".");
}

std::string launcherExe() { return joinPath(binDir(), "morviklumo.exe"); }

LauncherCase::LauncherCase(const std::string& name) : root_(uniqueTempPath(name)) {
  (void)makeDirs(root_);
  for (const auto& d : {programData(), localAppData(), userProfile(), programFiles()})
    (void)makeDirs(d);
}

// A non-empty LUMO_KEEP_CASES leaves the case's folder on disk for inspection.
LauncherCase::~LauncherCase() {
  if (getEnv("LUMO_KEEP_CASES").empty()) removeTreeForTest(utf16(root_).value());
}

std::string LauncherCase::programData() const { return joinPath(root_, "ProgramData"); }
std::string LauncherCase::userProfile() const { return joinPath(root_, "Users\\Иван"); }
std::string LauncherCase::localAppData() const { return joinPath(userProfile(), "AppData\\Local"); }
std::string LauncherCase::programFiles() const { return joinPath(root_, "Program Files"); }
std::string LauncherCase::machineDataDir() const { return joinPath(programData(), kLauncherName); }
std::string LauncherCase::userDataDir() const { return joinPath(localAppData(), kLauncherName); }

RunResult LauncherCase::run(const RunOptions& options) const {
  std::map<std::string, std::optional<std::string>> env = {
      {"ProgramData", programData()},      {"LOCALAPPDATA", localAppData()},
      {"USERPROFILE", userProfile()},      {"ProgramFiles", programFiles()},
      {kRelayVariable, kUnreachableRelay},
  };
  // The caller's entries win over the defaults; a nullopt is carried along and makes
  // environmentBlock drop the variable.
  for (const auto& [k, v] : options.env) env[k] = v;

  const std::string exe = options.exe.empty() ? launcherExe() : options.exe;
  // argv0 changes only what the program sees as its own name; the file that gets started is still
  // exe.
  std::wstring cmd =
      utf16(buildCommandLine(options.argv0 ? *options.argv0 : exe, options.args)).value();
  std::wstring block = environmentBlock(env);
  std::wstring cwd = utf16(options.cwd.empty() ? root_ : options.cwd).value();

  STARTUPINFOW si{};
  si.cb = sizeof si;
  UniqueFile out;
  if (!options.stdoutFile.empty()) {
    // The handle must be inheritable, and CreateProcessW is told to inherit handles only when this
    // file is open.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    out.reset(CreateFileW(utf16(options.stdoutFile).value().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                          &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
  }

  RunResult result;
  // Everything the launcher starts lives in the job, so a timed-out run takes
  // its product with it.
  UniqueHandleK job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // When run() returns, the last job handle closes and whatever the launcher left running is
  // ended.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION pi{};
  // Started suspended so that it joins the job before its first instruction; a child started
  // earlier would be outside the job, out of reach of the watcher and the time limit.
  const auto start = [&] {
    return CreateProcessW(utf16(exe).value().c_str(), cmd.data(), nullptr, nullptr,
                          out ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                          block.data(), cwd.c_str(), &si, &pi);
  };
  // Under load Wine now and then fails to start a process at all ("Internal
  // error": the new process ended before its first instruction); the program
  // under test never ran, so it is started once more.
  bool started = start();
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) started = start();
  if (!started) {
    // A failed start is reported as a made-up box, so a test that prints its boxes shows the
    // reason.
    result.exitCode = static_cast<DWORD>(-1);
    result.boxes.push_back({"harness", "CreateProcess failed: " + lastError().message(), "none"});
    return result;
  }
  UniqueHandleK process(pi.hProcess), thread(pi.hThread);
  AssignProcessToJobObject(job.get(), process.get());
  {
    BoxWatcher watcher(job.get(), options.onBox, options.raiseBoxes);
    ResumeThread(thread.get());
    // Waits for the launcher itself, not for programs it started.
    if (WaitForSingleObject(process.get(), options.timeoutMs) == WAIT_TIMEOUT) {
      result.timedOut = true;
      TerminateJobObject(job.get(), 1);
      // Termination is asynchronous; this wait lets the exit code below be the final one instead
      // of the "still active" value.
      WaitForSingleObject(process.get(), 5000);
    }
    result.boxes = watcher.boxes();
  }
  GetExitCodeProcess(process.get(), &result.exitCode);
  return result;
}

std::string readText(const std::string& path) {
  auto r = readFile(path);
  return r.ok() ? *r : std::string();
}

std::vector<std::string> logMessages(const std::string& dataDir) {
  std::vector<std::string> out;
  std::string text = readText(joinPath(dataDir, "launcher.log"));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    // A last line without CR LF runs to the end of the text; pos then passes the size and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // The timestamp takes 10 + 1 + 8 characters and a space, 20 in all; a line no longer than that
    // is kept whole.
    out.push_back(line.size() > 20 ? line.substr(20) : line);  // "YYYY-MM-DD hh:mm:ss "
    pos = end + 2;
  }
  return out;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  UniqueFind h(FindFirstFileW(utf16(joinPath(dir, "*")).value().c_str(), &fd));
  // A folder that cannot be listed gives the same empty result as an empty one.
  if (!h) return names;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(utf8(n));
  } while (FindNextFileW(h.get(), &fd));
  // The search order depends on the file system; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) { return pathExists(path); }

}  // namespace lumo::e2e
