// The real window and painting in this process: the test's main thread is the
// window's thread, and the work that runWindow runs on its second thread drives
// the model the way the update run does, then checks what the window painted.
#include "window/window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/handle.h"
#include "base/text.h"
#include "support/screen.h"
#include "support/window_picture.h"
#include "window/layout.h"
#include "window/paint.h"

namespace lumo {
namespace {

using testing::WindowLook;

// The progress window of this process (tests of other processes may show theirs).
HWND ownProgressWindow() {
  return testing::topWindowOf(GetCurrentProcessId(), *utf16(kWindowClass));
}

// After a set: UpdateWindow has the window's thread paint now, unless it has
// already begun to; a message sent afterwards is handled only once that paint
// is over.
void waitForPaint(HWND hwnd) {
  UpdateWindow(hwnd);
  SendMessageW(hwnd, WM_NULL, 0, 0);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  " + l;
  return s;
}

struct CloseCounter : WindowRequests {
  std::atomic<int> repaints{0}, closes{0};
  void repaint(std::uintptr_t) override { ++repaints; }
  void close(std::uintptr_t) override { ++closes; }
};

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

TEST(WndProc, CloseIsIgnoredTheCloseRequestDestroysAndEndsTheLoop) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumoWndProcTest";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND w = CreateWindowExW(0x88, L"LumoWndProcTest", L"morvik.lumo", WS_POPUP, 0, 0, 46, 23,
                           nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SendMessageW(w, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0), 0);  // what Alt+F4 becomes
  EXPECT_TRUE(IsWindow(w));
  // Anything else is the system's: the title comes back through default handling.
  wchar_t text[32] = {};
  EXPECT_EQ(SendMessageW(w, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 11);
  EXPECT_EQ(std::wstring(text), L"morvik.lumo");
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_EQ(SendMessageW(w, 1025, 0, 0), 0);
  EXPECT_FALSE(IsWindow(w));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST(RunWindow, FirstPaintBeforeTheWorkWhichRunsOnASecondThread) {
  const DWORD windowThread = GetCurrentThreadId();
  std::atomic<int> runs{0};
  DWORD workThread = 0;
  HWND seen = nullptr;
  std::vector<std::string> firstPaint;
  LONG_PTR exStyle = 0, style = 0;
  RECT rect{};
  wchar_t title[32] = {};
  runWindow([&] {
    ++runs;
    workThread = GetCurrentThreadId();
    seen = ownProgressWindow();
    if (!seen) return;
    // Nothing set yet: the window already shows the model's initial values.
    EXPECT_FALSE(GetUpdateRect(seen, nullptr, FALSE));
    const auto picture = testing::captureWindow(seen);
    testing::saveScreenshot("window-first-paint.png", picture);
    firstPaint = testing::lookMismatches(picture, WindowLook{"Проверяем обновления…", "", 92});
    exStyle = GetWindowLongPtrW(seen, GWL_EXSTYLE);
    style = GetWindowLongPtrW(seen, GWL_STYLE);
    GetWindowRect(seen, &rect);
    GetWindowTextW(seen, title, 32);
  });
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_NE(workThread, windowThread);
  EXPECT_TRUE(firstPaint.empty()) << joined(firstPaint);
  EXPECT_EQ(exStyle, 0x88);
  EXPECT_EQ(style & ~WS_CLIPSIBLINGS, 0x90000000);
  EXPECT_EQ(rect.right - rect.left, 460);
  EXPECT_EQ(rect.bottom - rect.top, 232);
  EXPECT_EQ(std::wstring(title), *utf16(kWindowTitle));
  EXPECT_FALSE(IsWindow(seen)) << "runWindow returns after the window is gone";
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "nothing left in the queue";

  EXPECT_EQ(progress().window(), 0u) << "the model forgets the window as it is destroyed";

  // The class exists now, so registering it again fails: the work runs here,
  // and the model is not asked to close the window (a stand-in handle is set,
  // so a close would reach the counter).
  CloseCounter counter;
  progress().setRequests(&counter);
  progress().attach(1);
  DWORD inlineThread = 0;
  runWindow([&] {
    inlineThread = GetCurrentThreadId();
    ++runs;
  });
  progress().setRequests(&win32WindowRequests());
  progress().detach();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(inlineThread, windowThread);
  EXPECT_EQ(counter.closes, 0);
}

// Another program posts the window the close request, WM_DESTROY or WM_QUIT
// while the work is still running. The work must still be able to call into
// the window's thread (an owned message box does), must run to its end, and
// no window may be left when runWindow returns.
TEST(RunWindow, EarlyCloseDestroyOrQuitNeitherHangsNorLeavesTheWindow) {
  struct Case {
    const char* name;
    UINT message;
    bool windowStaysForTheWork;
  } cases[] = {
      {"close request", kCloseMessage, false},
      {"WM_DESTROY", WM_DESTROY, true},
      {"WM_QUIT", WM_QUIT, true},
  };
  // Far longer than the window's thread ever takes to answer: a call that runs
  // out means nobody pumps.
  const auto call = [](HWND w) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &answer) != 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    bool handled = false, finished = false, upDuringWork = false, answered = false;
    HWND seen = nullptr;
    std::uintptr_t modelWindow = 1;
    runWindow([&] {
      ++runs;
      seen = ownProgressWindow();
      if (!seen) return;
      handled = testing::postAndWaitHandled(seen, c.message, !c.windowStaysForTheWork, 30000);
      upDuringWork = IsWindow(seen);
      modelWindow = progress().window();
      answered = call(seen);
      progress().set("Запускаем", "", 100);  // nothing may reach a destroyed window
      finished = true;
    });
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(handled) << "the window's thread stopped pumping";
    EXPECT_TRUE(finished);
    EXPECT_EQ(upDuringWork, c.windowStaysForTheWork);
    // While the window is up the model names it, so boxes keep their owner.
    EXPECT_EQ(modelWindow, c.windowStaysForTheWork ? reinterpret_cast<std::uintptr_t>(seen) : 0u);
    EXPECT_EQ(answered, c.windowStaysForTheWork) << "the window's thread kept pumping";
    EXPECT_FALSE(IsWindow(seen)) << "no window outlives the work";
    EXPECT_EQ(progress().window(), 0u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "no quit message left behind";
    // The next case makes its window afresh.
    UnregisterClassW(utf16(kWindowClass)->c_str(), GetModuleHandleW(nullptr));
  }
}

HHOOK gRefuseHook = nullptr;
LRESULT CALLBACK refuseWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) return 1;  // creation fails
  return CallNextHookEx(gRefuseHook, code, wParam, lParam);
}

TEST(RunWindow, WindowThatCannotBeMadeRunsTheWorkInline) {
  CloseCounter counter;
  progress().setRequests(&counter);
  gRefuseHook = SetWindowsHookExW(WH_CBT, refuseWindows, nullptr, GetCurrentThreadId());
  ASSERT_NE(gRefuseHook, nullptr);
  const DWORD here = GetCurrentThreadId();
  int runs = 0;
  DWORD workThread = 0;
  HWND seen = nullptr;
  runWindow([&] {
    ++runs;
    workThread = GetCurrentThreadId();
    seen = ownProgressWindow();
    progress().set("t", "d", 10);
  });
  UnhookWindowsHookEx(gRefuseHook);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(workThread, here);
  EXPECT_EQ(seen, nullptr);
  // No handle was stored: the set asked for no repaint, and nothing was closed.
  EXPECT_EQ(counter.repaints, 0);
  EXPECT_EQ(counter.closes, 0);
  progress().setRequests(nullptr);
}

TEST(Painting, EachStatePixelByPixel) {
  const std::string longTitle(120, 'W');
  struct Case {
    const char* name;
    std::string title, detail;
    std::int64_t percent;
    WindowLook want;
  } cases[] = {
      {"nothing yet", "Проверяем обновления…", "", 0, {"Проверяем обновления…", "", 92}},
      {"negative",
       "Проверяем обновления…",
       "Сверяем файлы программы",
       -5,
       {"Проверяем обновления…", "Сверяем файлы программы", 92}},
      {"1 %",
       "Устанавливаем программу",
       "a.dll — файл 1 из 3",
       1,
       {"Устанавливаем программу", "a.dll — файл 1 из 3", 92}},
      {"2 %", "x", "y", 2, {"x", "y", 92}},
      {"3 %", "x", "y", 3, {"x", "y", 92}},
      {"4 %", "x", "y", 4, {"x", "y", 103}},
      {"50 %",
       "Обновляем программу",
       "bin/blob.dat — файл 1 из 2",
       50,
       {"Обновляем программу", "bin/blob.dat — файл 1 из 2", 230}},
      {"99 %", "x", "y", 99, {"x", "y", 365}},
      {"250 %", "Всё готово", "Версия 1.0", 250, {"Всё готово", "Версия 1.0", 368}},
      {"empty title", "", "y", 10, {"", "y", 119}},
      {"title wider than its box", longTitle, "", 0, {longTitle, "", 92}},
      {"ampersand shown as is",
       "x",
       "R&D.dll — файл 1 из 1",
       0,
       {"x", "R&D.dll — файл 1 из 1", 92}},
      {"NUL in the detail", "x", std::string("a\0b", 3), 0, {"x", "", 92}},
      {"NUL in the title", std::string("a\0b", 3), "y", 0, {"", "y", 92}},
  };
  std::vector<std::string> failures;
  bool longTitleCut = false;
  runWindow([&] {
    HWND w = ownProgressWindow();
    if (!w) return;
    for (const auto& c : cases) {
      progress().set(c.title, c.detail, c.percent);
      waitForPaint(w);
      const auto picture = testing::captureWindow(w);
      for (const auto& m : testing::lookMismatches(picture, c.want))
        failures.push_back(std::string(c.name) + ": " + m);
      if (c.title == longTitle)
        longTitleCut = picture.at(28, 133) != testing::kBackground &&
                       picture.at(431, 133) != testing::kBackground;
    }
    // The update run's fall-back, for people to look at.
    progress().set("Запускаем", "Обновиться не вышло — работаем на текущей версии", 100);
    waitForPaint(w);
    testing::saveScreenshot("fallback.png", testing::captureWindow(w));
  });
  EXPECT_TRUE(failures.empty()) << joined(failures);
  EXPECT_TRUE(longTitleCut) << "a title wider than its box reaches both of the box's edges";
}

// Wine defers deleting an object that is still selected, so neither the
// pixels nor the object count show a drawing call that deletes its brush or
// pen without first putting back what it displaced; on Windows the deletion
// fails and every paint leaks. What is current afterwards shows it anywhere.
TEST(Painting, DrawingPutsBackTheBrushPenAndFontItDisplaced) {
  struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
  };
  UniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
  UniquePen pen(CreatePen(PS_SOLID, 1, RGB(4, 5, 6)));
  UniqueFont font(
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  UniqueHandle<GdiObjectTraits<HBITMAP>> bitmap(CreateBitmap(64, 32, 1, 32, nullptr));
  ASSERT_TRUE(brush && pen && font && bitmap);
  std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  HDC d = dc.get();
  HGDIOBJ const before[] = {SelectObject(d, bitmap.get()), SelectObject(d, brush.get()),
                            SelectObject(d, pen.get()), SelectObject(d, font.get())};
  const auto selectKnown = [&] {
    SelectObject(d, brush.get());
    SelectObject(d, pen.get());
    SelectObject(d, font.get());
  };
  struct Case {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"a rounded shape", [&] { fillRound(d, 2, 2, 60, 12, RGB(200, 10, 10)); }},
      {"a rectangle", [&] { fill(d, 0, 0, 64, 32, RGB(10, 200, 10)); }},
      {"a line of text",
       [&] { drawText(d, "Ж&x", 0, 0, 64, 32, 12, FW_BOLD, RGB(0, 0, 0), DT_LEFT); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selectKnown();  // so a failure names the call at fault, not one after it
    c.draw();
    EXPECT_EQ(GetCurrentObject(d, OBJ_BRUSH), brush.get());
    EXPECT_EQ(GetCurrentObject(d, OBJ_PEN), pen.get());
    EXPECT_EQ(GetCurrentObject(d, OBJ_FONT), font.get());
  }
  for (HGDIOBJ o : before) SelectObject(d, o);
}

// How many more GDI objects this process can make: the quota minus what is
// alive. GetGuiResources answers 0 under Wine, so the count is taken by making
// brushes until the system refuses, and deleting them again.
int freeGdiSlots() {
  std::vector<HBRUSH> made;
  made.reserve(70000);
  while (made.size() < 200000) {
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    if (!b) break;
    made.push_back(b);
  }
  for (HBRUSH b : made) DeleteObject(b);
  return static_cast<int>(made.size());
}

TEST(Painting, AThousandRepaintsLeaveNoGdiObjectBehind) {
  int before = 0, after = 0, withLeak = 0, painted = 0;
  runWindow([&] {
    HWND w = ownProgressWindow();
    if (!w) return;
    progress().set("Обновляем программу", "blob.dat — файл 1 из 2", 1);
    waitForPaint(w);
    before = freeGdiSlots();
    for (int i = 0; i < 1000; ++i) {
      // Every element in turn: fill or none, detail or none.
      progress().set("Обновляем программу", i % 3 ? "blob.dat — файл 1 из 2" : "", i % 120);
      waitForPaint(w);
      if (!GetUpdateRect(w, nullptr, FALSE)) ++painted;
    }
    after = freeGdiSlots();
    // The count itself sees a leak: three brushes kept alive.
    HBRUSH kept[3];
    for (auto& b : kept) b = CreateSolidBrush(0);
    withLeak = freeGdiSlots();
    for (auto b : kept) DeleteObject(b);
  });
  EXPECT_EQ(painted, 1000);
  EXPECT_GT(before, 1000);
  EXPECT_EQ(after, before);
  EXPECT_EQ(withLeak, before - 3);
}

}  // namespace
}  // namespace lumo
