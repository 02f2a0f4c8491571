// The progress window and its message loop.
#pragma once

#include <functional>

#include "progress/progress.h"

namespace lumo {

// Shows the progress window, runs the work on a second thread and returns once
// the window has closed after the work. When no window can be made, runs the
// work on the calling thread.
void runWindow(const std::function<void()>& work);

// Repaint requests become InvalidateRect of the whole client area, erasing the
// background; the close request is message 1025 posted to the window.
WindowRequests& win32WindowRequests();

}  // namespace lumo
