/*
 * Keeps the texts, percent and window handle under one mutex. A repaint or close request goes out
 * only when both a handle and a WindowRequests are set; until then set just stores the values for
 * a later read.
 */
#include "progress/progress.h"

namespace lumo {

progressWindow::progressWindow(WindowRequests* requests)
    : title_(kCheckingTitle), requests_(requests) {}

void progressWindow::set(std::string title, std::string detail, std::int64_t percent) {
  std::uintptr_t hwnd;
  WindowRequests* requests;
  {
    std::lock_guard<std::mutex> g(lock_);
    title_ = std::move(title);
    detail_ = std::move(detail);
    percent_ = percent;
    hwnd = hwnd_;
    requests = requests_;
  }
  // Sent after the lock is released: the mutex is not recursive, so an implementation that calls
  // read from here would otherwise deadlock.
  if (hwnd && requests) requests->repaint(hwnd);
}

ProgressSnapshot progressWindow::read() const {
  std::lock_guard<std::mutex> g(lock_);
  return ProgressSnapshot{title_, detail_, percent_};
}

void progressWindow::close() {
  std::uintptr_t hwnd;
  WindowRequests* requests;
  {
    std::lock_guard<std::mutex> g(lock_);
    hwnd = hwnd_;
    requests = requests_;
  }
  if (hwnd && requests) requests->close(hwnd);
}

void progressWindow::attach(std::uintptr_t hwnd) {
  std::lock_guard<std::mutex> g(lock_);
  hwnd_ = hwnd;
}

void progressWindow::detach() {
  std::lock_guard<std::mutex> g(lock_);
  hwnd_ = 0;
}

std::uintptr_t progressWindow::window() const {
  std::lock_guard<std::mutex> g(lock_);
  return hwnd_;
}

void progressWindow::setRequests(WindowRequests* requests) {
  std::lock_guard<std::mutex> g(lock_);
  requests_ = requests;
}

progressWindow& progress() {
  // Built on the first call with no WindowRequests, so requests need a setRequests first.
  static progressWindow instance;
  return instance;
}

}  // namespace lumo
