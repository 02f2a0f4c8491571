// The progress model: the only link between the update run and the progress
// window. The launcher keeps one for the whole process (progress()); tests
// make their own. Each is guarded by one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace lumo {

struct ProgressSnapshot {
  std::string title;
  std::string detail;
  std::int64_t percent = 0;
};

// Where repaint and close requests go; the window module installs the Win32
// one, tests their own. Called without the model's lock held.
class WindowRequests {
 public:
  virtual ~WindowRequests() = default;
  virtual void repaint(std::uintptr_t hwnd) = 0;
  virtual void close(std::uintptr_t hwnd) = 0;
};

// progressWindow is the model behind the window, not the window itself: the
// texts and percent the window paints, and the handle it is reached by.
class progressWindow {
 public:
  // The initial texts are those the first paint shows.
  explicit progressWindow(WindowRequests* requests = nullptr);

  // Replaces all three values together and asks for a repaint once a window exists.
  void set(std::string title, std::string detail, std::int64_t percent);
  // One consistent snapshot: never a mix of two set calls.
  ProgressSnapshot read() const;
  // Posts the window its close request; nothing while there is no window.
  void close();

  // Written once by the window module right after the window is created.
  void attach(std::uintptr_t hwnd);
  // Called as the window is destroyed: from then on set asks for no repaint,
  // close posts nothing and window() answers 0, so nothing late reaches a
  // handle the system may have given to another window.
  void detach();
  // The window that is up now, or 0: the owner every message box needs while
  // it is up, since a box that is neither owned by the always-on-top window nor
  // top-most itself opens behind it.
  std::uintptr_t window() const;
  void setRequests(WindowRequests* requests);

 private:
  mutable std::mutex lock_;
  std::uintptr_t hwnd_ = 0;
  std::string title_;
  std::string detail_;
  std::int64_t percent_ = 0;
  WindowRequests* requests_;
};

// The process's single progress model.
progressWindow& progress();

// The title of the first check; also the model's initial title.
inline constexpr const char* kCheckingTitle = "Проверяем обновления…";
// Window message 1025 (WM_USER + 1): the close request.
inline constexpr unsigned kCloseMessage = 1025;

}  // namespace lumo
