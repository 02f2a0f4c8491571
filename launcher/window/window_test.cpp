#include "window/window.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace lumo {

TEST(ProgressWindow, CloseRequestIsOneMessage1025WithZeroParameters) {
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  progressWindow model(&win32WindowRequests());
  model.close();  // no window yet: nothing is posted
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, w, kCloseMessage, kCloseMessage, PM_REMOVE));
  model.attach(reinterpret_cast<std::uintptr_t>(w));
  ValidateRect(w, nullptr);
  RECT r;
  ASSERT_FALSE(GetUpdateRect(w, &r, FALSE));
  model.set("a", "b", 5);
  model.close();
  ASSERT_TRUE(PeekMessageW(&msg, w, kCloseMessage, kCloseMessage, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_FALSE(PeekMessageW(&msg, w, kCloseMessage, kCloseMessage, PM_REMOVE));
  // The repaint request left the whole client area to be painted.
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
  DestroyWindow(w);
}

}  // namespace lumo
