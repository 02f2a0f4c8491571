// Runs the real launcher executable the way a user's machine would, but with
// every folder it may touch redirected into a per-case temporary folder, and
// with a watcher that reads and dismisses each message box so no run can hang.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::e2e {

struct MessageBoxSeen {
  std::string caption;
  std::string text;
  std::string icon;  // "error", "warning", "information", "question", "none"
};

// So that a box nobody expected shows its words in a failure, not its bytes.
inline void PrintTo(const MessageBoxSeen& box, std::ostream* os) {
  *os << "[" << box.icon << "] " << box.caption << ": " << box.text;
}

struct RunOptions {
  // Arguments after the program path.
  std::vector<std::string> args;
  // Environment changes on top of the case's defaults: a value sets the
  // variable (an empty value sets it empty), nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  // The program to run; the launcher built beside the tests by default.
  std::string exe;
  // Element 0 of the command line; the program's path by default.
  std::optional<std::string> argv0;
  // Working directory; the case folder by default.
  std::string cwd;
  // Redirects the launcher's standard output and error to this file.
  std::string stdoutFile;
  // The launcher and everything it started are killed after this long.
  DWORD timeoutMs = 240000;
  // Called on the watcher's thread with each message box as it appears; the
  // box stays up until this returns, then it is read and dismissed.
  std::function<void(HWND box)> onBox;
  // Each box is made top-most before its icon is read from the screen, since
  // launchers of tests running alongside show their top-most windows where
  // boxes appear. A test on a screen of its own that checks where the box
  // stands against the progress window turns this off.
  bool raiseBoxes = true;
};

struct RunResult {
  DWORD exitCode = 0;
  bool timedOut = false;
  std::vector<MessageBoxSeen> boxes;
};

// One test case's world: a temporary root with the machine-wide, per-user,
// profile and programs folders inside. The root's name may be non-ASCII.
class LauncherCase {
 public:
  explicit LauncherCase(const std::string& name = "case");
  ~LauncherCase();
  LauncherCase(const LauncherCase&) = delete;
  LauncherCase& operator=(const LauncherCase&) = delete;

  const std::string& root() const { return root_; }
  std::string programData() const;   // root\ProgramData
  std::string localAppData() const;  // root\Users\<name>\AppData\Local
  std::string userProfile() const;   // root\Users\<name>
  // root\Program Files. Wine sets ProgramFiles afresh in every process it
  // starts, so the launcher sees the prefix's own instead of this one.
  std::string programFiles() const;
  std::string machineDataDir() const;  // ProgramData\morvik.lumo
  std::string userDataDir() const;     // LOCALAPPDATA\morvik.lumo

  // Environment defaults of every run: the four folders above and TARVO_RELAY
  // pointing at a loopback port that refuses connections.
  RunResult run(const RunOptions& options = {}) const;

 private:
  std::string root_;
};

// The launcher built beside the test program.
std::string launcherExe();
// The folder of the running test program (the build's bin folder).
std::string binDir();

// A loopback address nothing listens on: every request fails at once.
inline constexpr const char* kUnreachableRelay = "http://127.0.0.1:9";

// Whole file as text, empty when it cannot be read.
std::string readText(const std::string& path);
// The log's lines without their timestamps and CR LF.
std::vector<std::string> logMessages(const std::string& dataDir);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& dir);
bool fileExists(const std::string& path);

}  // namespace lumo::e2e
