#include "window/window.h"

#include <process.h>

#include "base/handle.h"
#include "base/sysdll.h"
#include "base/syserror.h"
#include "base/text.h"
#include "window/layout.h"
#include "window/paint.h"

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

// dwmapi is not a known DLL: bound from the system directory only, so a copy
// planted beside a downloaded launcher is never loaded. Where the function or
// the attribute is missing the window simply keeps square corners.
void preferRoundCorners(HWND hwnd) {
  using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto set = systemFunction<SetAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!set) return;
  constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
  const std::int32_t round = 2;            // DWMWCP_ROUND
  set(hwnd, kCornerPreference, &round, sizeof round);
}

// Dispatches what is queued now. A quit message is dropped: the loop ends
// when the work does, not when someone posts WM_QUIT or WM_DESTROY early.
void dispatchPending() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps the window's messages until the work's thread has ended. The work may
// call into this thread at any moment: a message box it shows is owned by the
// window, and owning means the system sends the window messages from the
// work's thread and waits for them. A thread that stopped pumping (blocked in
// a join, say) would hang both.
void pumpUntilEnded(HANDLE worker) {
  // Everything queued is taken before each wait, which wakes only for what
  // arrives after that; it ends when the work has ended, or if waiting fails.
  do dispatchPending();
  while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1);
}

// The second thread: the work, then the window's close request.
unsigned __stdcall runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  progress().close();
  return 0;
}

}  // namespace

WindowRequests& win32WindowRequests() {
  static Win32Requests requests;
  return requests;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    // The last message of a real destruction. Not WM_DESTROY: another program
    // may post that one, which destroys nothing.
    case WM_NCDESTROY: progress().detach(); return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_PAINT: paint(hwnd); return 0;
    case WM_CLOSE:  // Alt+F4 or another program: the window stays until the work is done
      return 0;
    case kCloseMessage: DestroyWindow(hwnd); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void runWindow(const std::function<void()>& work) {
  // Sizes are physical pixels: nothing may be scaled by the display's DPI.
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  const std::wstring className = *utf16(kWindowClass);
  WNDCLASSEXW wc{};
  static_assert(sizeof wc == 80);
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = module;
  wc.lpszClassName = className.c_str();
  if (!RegisterClassExW(&wc)) {
    work();
    return;
  }
  const Origin at = windowOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const std::wstring title = *utf16(kWindowTitle);
  HWND hwnd = CreateWindowExW(kWindowExStyle, className.c_str(), title.c_str(), kWindowStyle, at.x,
                              at.y, kWindowWidth, kWindowHeight, nullptr, nullptr, module, nullptr);
  if (!hwnd) {
    work();
    return;
  }
  // Before the work starts, so every set of the work asks for a repaint and
  // its close reaches the window.
  progress().setRequests(&win32WindowRequests());
  progress().attach(reinterpret_cast<std::uintptr_t>(hwnd));
  preferRoundCorners(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);  // the first paint, with the model's initial values

  // _beginthreadex rather than std::thread: its handle is what the loop waits
  // on beside the messages.
  UniqueHandleK worker(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, runWork, const_cast<std::function<void()>*>(&work), 0, nullptr)));
  if (worker) {
    pumpUntilEnded(worker.get());
    // Only if waiting failed is the work still running: the product must not
    // start before the update is over.
    WaitForSingleObject(worker.get(), INFINITE);
  } else {
    // No second thread: the work still runs once, here; the window cannot
    // repaint meanwhile.
    work();
  }
  // The window goes with the work, whatever happened to the close request: a
  // window left up would stand over the product for its whole life.
  if (progress().window() == reinterpret_cast<std::uintptr_t>(hwnd)) DestroyWindow(hwnd);
  dispatchPending();  // the quit message of the destruction, a close request too late
}

}  // namespace lumo
