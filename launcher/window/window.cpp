#include "window/window.h"

#include <system_error>
#include <thread>

#include "base/syserror.h"
#include "base/sysdll.h"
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

void pumpMessages() {
  MSG msg{};
  // GetMessageW answers -1 when retrieval fails: that ends the loop too.
  while (static_cast<int>(GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

std::optional<std::wstring> utf16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return wide(text);
}

WindowRequests& win32WindowRequests() {
  static Win32Requests requests;
  return requests;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_CLOSE:  // Alt+F4 or another program: the window stays until the work is done
      return 0;
    case kCloseMessage:
      DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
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

  std::thread worker;
  try {
    worker = std::thread([&work] {
      work();
      progress().close();
    });
  } catch (const std::system_error&) {
    // No second thread: the work still runs once, here; the window cannot
    // repaint meanwhile, and the close request it queues ends the loop below.
    work();
    progress().close();
  }
  pumpMessages();
  // Normally the worker has posted the close request and is ending. If the
  // loop ended early because retrieval failed, this waits for the work, so the
  // product is never started while the update is still running.
  if (worker.joinable()) worker.join();
}

}  // namespace lumo
