// The progress window and its message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "progress/progress.h"

namespace lumo {

// Shows the progress window in the middle of the primary screen, runs the work
// on a second thread while the calling thread pumps the window's messages, and
// returns once the work has returned and the window is gone. The pumping goes
// on until the work has returned, even when the window was closed or a quit
// message came early; the window is then destroyed if it is still up, and no
// quit message is left in the thread's queue. When the class or the window
// cannot be made, runs the work on the calling thread instead, shows nothing
// and never asks the model to close. Meant for one call per process: the class
// the first call registers stays, so a later call finds it taken and runs the
// work without a window.
void runWindow(const std::function<void()>& work);

// The window procedure: paints on WM_PAINT, ignores WM_CLOSE (Alt+F4, other
// programs), destroys the window on the close request, posts the quit message
// on WM_DESTROY and detaches the progress model on WM_NCDESTROY; everything
// else gets the system's default handling.
LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Repaint requests become InvalidateRect of the whole client area, erasing the
// background; the close request is message 1025 posted to the window.
WindowRequests& win32WindowRequests();

}  // namespace lumo
