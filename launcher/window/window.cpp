#include "window/window.h"

#include <windows.h>

namespace lumo {

namespace {
class Win32Requests final : public WindowRequests {
 public:
  void repaint(std::uintptr_t hwnd) override {
    InvalidateRect(reinterpret_cast<HWND>(hwnd), nullptr, TRUE);
  }
  void close(std::uintptr_t hwnd) override {
    PostMessageW(reinterpret_cast<HWND>(hwnd), kCloseMessage, 0, 0);
  }
};
}  // namespace

WindowRequests& win32WindowRequests() {
  static Win32Requests requests;
  return requests;
}

// Until the window itself exists this is the path taken when no window can be
// made: the work runs on the calling thread and close is never called.
void runWindow(const std::function<void()>& work) { work(); }

}  // namespace lumo
