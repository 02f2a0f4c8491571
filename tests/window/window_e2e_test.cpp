// The progress window of the real launcher, checked from screenshots. Each
// case runs the launcher against a loopback server that holds a reply at the
// moment to look at, finds the window on the screen and compares it pixel by
// pixel with what it must show. Runs on a screen of its own (own_display.sh):
// another test's window would cover the one looked at.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "support/release.h"
#include "support/screen.h"
#include "support/test_server.h"
#include "support/window_picture.h"

namespace lumo::e2e {
namespace {

using lumo::testing::Fault;
using lumo::testing::FaultServer;
using lumo::testing::Image;
using lumo::testing::WindowLook;
using ::testing::Contains;
using ::testing::HasSubstr;

using Clock = std::chrono::steady_clock;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  " + l;
  return s;
}

std::string screenName() {
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
         std::to_string(GetSystemMetrics(SM_CYSCREEN));
}

// Where the window's top-left corner must be on the screens the tests use.
std::optional<POINT> expectedOrigin() {
  struct Screen {
    int width, height;
    POINT origin;
  } screens[] = {{1920, 1080, {730, 424}}, {1366, 768, {453, 268}}};
  for (const auto& s : screens)
    if (GetSystemMetrics(SM_CXSCREEN) == s.width && GetSystemMetrics(SM_CYSCREEN) == s.height)
      return s.origin;
  return std::nullopt;
}

// The progress window of a launcher process (0: of any).
HWND progressWindowOf(DWORD pid) {
  return lumo::testing::topWindowOf(pid, utf16(kWindowClass).value());
}

HWND waitForProgressWindow(std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (HWND w = progressWindowOf(0)) return w;
    Sleep(20);
  }
  return nullptr;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// The window as the screen shows it, located from the screenshot alone.
struct OnScreen {
  RECT rect{};
  Image window;
};
std::optional<OnScreen> lookAtScreen() {
  const Image screen = lumo::testing::captureScreen();
  auto found = lumo::testing::findWindow(screen);
  if (!found) return std::nullopt;
  return OnScreen{*found, screen.crop(*found)};
}

// Takes screenshots until the window shows this look, or the time is up; the
// last mismatches come back when it never does.
std::vector<std::string> waitForLook(const WindowLook& want, Image* shown,
                                     std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::vector<std::string> last{"no window on the screen"};
  waitFor(
      [&] {
        auto seen = lookAtScreen();
        if (!seen) return false;
        last = lumo::testing::lookMismatches(seen->window, want);
        if (shown) *shown = seen->window;
        return last.empty();
      },
      limit);
  return last;
}

// A release served by the loopback server: the product fixture as the entry,
// after any other files.
struct Release {
  LauncherCase c{"окно"};
  std::string root = joinPath(c.root(), "server");
  std::string record = joinPath(c.root(), "record.json");
  std::string product = readText(joinPath(binDir(), "lumo_product_fixture.exe"));

  explicit Release(std::vector<std::pair<std::string, std::string>> files = {}) {
    files.emplace_back("tarvo.exe", product);
    lumo::testing::publish(root, "1.0", "tarvo.exe", files);
  }
  RunOptions options(const FaultServer& server) const {
    RunOptions o;
    o.env[kRelayVariable] = server.base();
    o.env["LUMO_PRODUCT_RECORD"] = record;
    return o;
  }
  nlohmann::json productRecord() const {
    return nlohmann::json::parse(readText(record), nullptr, false);
  }
};

// Lets a held run go on and checks its end: no box, and the product started
// once the window was gone.
void expectTheProductAfterTheWindow(FaultServer& server, std::future<RunResult>& run,
                                    const Release& rel) {
  server.resume();
  RunResult r = run.get();
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
  const auto record = rel.productRecord();
  ASSERT_TRUE(record.is_object()) << "the product did not start";
  EXPECT_EQ(record["launcherWindows"], 0) << "the window must be gone before the product starts";
}

Fault holdFault(std::int64_t after) {
  Fault f;
  f.holdAfter = after;
  return f;
}

TEST(ProgressWindowE2E, CheckingStatePlacementAndNoWayToCloseIt) {
  Release rel;
  FaultServer server(rel.root);
  // The update run stays in its first check until the manifest is let through.
  server.set("/get/manifest.json", holdFault(0));
  auto run = std::async(std::launch::async, [&] { return rel.c.run(rel.options(server)); });

  HWND w = waitForProgressWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor(
      [&] {
        return !server.requests().empty() && server.requests().back() == "/get/manifest.json";
      },
      std::chrono::seconds(60)));

  Image shown;
  auto mismatches = waitForLook({"Проверяем обновления…", "", 92}, &shown);
  lumo::testing::saveScreenshot("checking-" + screenName() + ".png", shown);
  EXPECT_TRUE(mismatches.empty()) << joined(mismatches);

  // Placement, from the screenshot: the background's bounding box.
  auto seen = lookAtScreen();
  ASSERT_TRUE(seen);
  auto origin = expectedOrigin();
  ASSERT_TRUE(origin) << "no expected placement for a " << screenName() << " screen";
  EXPECT_EQ(seen->rect.left, origin->x);
  EXPECT_EQ(seen->rect.top, origin->y);
  EXPECT_EQ(seen->rect.right - seen->rect.left, 460);
  EXPECT_EQ(seen->rect.bottom - seen->rect.top, 232);

  // Never in the taskbar or the task switcher: a tool window, top-most, with
  // no owner, no caption, frame or system menu.
  EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE), 0x88);
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
  EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
  wchar_t title[32] = {};
  GetWindowTextW(w, title, 32);
  EXPECT_EQ(std::wstring(title), utf16(kLauncherName).value());

  // Another program asks it to close, politely and through the queue.
  DWORD_PTR answer = 1;
  EXPECT_TRUE(SendMessageTimeoutW(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
  EXPECT_EQ(answer, 0u);
  EXPECT_TRUE(PostMessageW(w, WM_CLOSE, 0, 0));

  // Alt+F4 on the focused window. A window of this test, which the system's
  // default handling closes on Alt+F4, shows the keys really arrive.
  const auto altF4 = [] {
    INPUT keys[4] = {};
    const WORD vk[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
    for (int i = 0; i < 4; ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = vk[i];
      keys[i].ki.dwFlags = (i >= 2) ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, keys, sizeof(INPUT));
  };
  HWND control = CreateWindowExW(0, L"STATIC", L"control", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(control, nullptr);
  SetForegroundWindow(control);
  altF4();
  waitFor(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        return !IsWindow(control);
      },
      std::chrono::seconds(10));
  EXPECT_FALSE(IsWindow(control)) << "Alt+F4 did not reach the control window";
  if (IsWindow(control)) DestroyWindow(control);

  SetForegroundWindow(w);
  EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == w; }, std::chrono::seconds(10)));
  altF4();
  Sleep(1000);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(IsWindowVisible(w));
  mismatches = waitForLook({"Проверяем обновления…", "", 92}, nullptr);
  EXPECT_TRUE(mismatches.empty()) << "after the close attempts:" << joined(mismatches);

  expectTheProductAfterTheWindow(server, run, rel);
}

TEST(ProgressWindowE2E, TricklingDownloadMovesTheBarAndNamesTheFile) {
  // The download reads 256 KiB at a time. Holding the blob after H bytes, a
  // multiple of that, with everything totalling 2H, stops the bar at 50 %.
  const std::int64_t productSize = static_cast<std::int64_t>(Release().product.size());
  ASSERT_GT(productSize, 0);
  const std::int64_t piece = 256 * 1024;
  const std::int64_t hold = (productSize / piece + 2) * piece;
  std::string blob(static_cast<std::size_t>(2 * hold - productSize), '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 131 % 251);
  Release rel({{"blob.dat", blob}});
  FaultServer server(rel.root);
  Fault trickle = holdFault(hold);
  trickle.trickleBytes = piece / 2;
  trickle.trickleMs = 300;
  server.set("/get/files/blob.dat", trickle);
  auto run = std::async(std::launch::async, [&] { return rel.c.run(rel.options(server)); });
  HWND w = waitForProgressWindow();
  ASSERT_NE(w, nullptr);

  // The bar while the blob trickles in: it only ever grows, through several
  // widths. Only the window's part of the screen is read, to keep up.
  RECT area{};
  GetWindowRect(w, &area);
  std::vector<int> widths;
  waitFor(
      [&] {
        const Image seen = lumo::testing::captureScreen(area);
        if (seen.width != 460 || seen.height != 232) return false;
        const int right = lumo::testing::fillRight(seen);
        if (widths.empty() || widths.back() != right) widths.push_back(right);
        return right >= 230;
      },
      std::chrono::seconds(120));
  ASSERT_FALSE(widths.empty());
  EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end())) << ::testing::PrintToString(widths);
  EXPECT_GE(std::count_if(widths.begin(), widths.end(), [](int x) { return x > 92 && x < 230; }), 2)
      << ::testing::PrintToString(widths);

  Image shown;
  auto mismatches = waitForLook({"Устанавливаем программу", "blob.dat — файл 1 из 2", 230}, &shown);
  lumo::testing::saveScreenshot("downloading-" + screenName() + ".png", shown);
  EXPECT_TRUE(mismatches.empty()) << joined(mismatches);

  expectTheProductAfterTheWindow(server, run, rel);
}

// What decides on Windows whether a box opens in front of the always-on-top
// progress window: the box is owned by it, or is top-most itself, or the window
// is not on show. Wine raises every new box anyway, so the screen alone cannot
// tell; this asks the system.
bool boxInFrontOf(HWND box, HWND window) {
  return !window || !IsWindowVisible(window) || GetWindow(box, GW_OWNER) == window ||
         (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

TEST(ProgressWindowE2E, MessageBoxOfTheUpdateRunInFrontOfTheWindowWhichRepaints) {
  // Nothing installed and no server: the update run reports it with a box from
  // its own thread; the launch reports the missing program after the window.
  LauncherCase c;
  struct BoxSeen {
    bool window = false, inFront = false, owned = false, repainted = false, otherThread = false;
  };
  std::vector<BoxSeen> seen;
  RunOptions o;
  // The box's own place in the order is what is looked at here: nothing of the
  // test's may raise it.
  o.raiseBoxes = false;
  o.onBox = [&](HWND box) {
    BoxSeen s;
    DWORD pid = 0;
    const DWORD boxThread = GetWindowThreadProcessId(box, &pid);
    HWND w = progressWindowOf(pid);
    s.window = w && IsWindowVisible(w);
    s.inFront = boxInFrontOf(box, w);
    s.owned = w && GetWindow(box, GW_OWNER) == w;
    if (w) {
      s.otherThread = GetWindowThreadProcessId(w, nullptr) != boxThread;
      // The window's thread must still be painting while the box waits.
      InvalidateRect(w, nullptr, TRUE);
      s.repainted =
          waitFor([&] { return !GetUpdateRect(w, nullptr, FALSE); }, std::chrono::seconds(10));
      Sleep(300);  // the box paints its text
      RECT all;
      GetWindowRect(w, &all);
      InflateRect(&all, 60, 40);
      lumo::testing::saveScreenshot("message-box-" + screenName() + ".png",
                                    lumo::testing::captureScreen(all));
    }
    seen.push_back(s);
  };
  RunResult r = c.run(o);
  EXPECT_FALSE(r.timedOut);
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_THAT(r.boxes[0].text, HasSubstr("программа ещё не установлена"));
  EXPECT_EQ(r.boxes[0].icon, "error") << "the box's icon, read where the box stands on the screen";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].window) << "the window keeps showing its last texts while the box is up";
  EXPECT_TRUE(seen[0].inFront) << "a box behind the top-most window: the launcher looks hung";
  EXPECT_TRUE(seen[0].owned) << "owned by the window, it stays in front after a click on it";
  EXPECT_TRUE(seen[0].otherThread);
  EXPECT_TRUE(seen[0].repainted);
  EXPECT_FALSE(seen[1].window) << "the launch's box comes after the window is gone";
  EXPECT_TRUE(seen[1].inFront);
}

// Another program posts the window the close request, WM_DESTROY or WM_QUIT
// while the update run is still in its first check. The run must still end
// (the install, or its failure with the boxes), and no launcher window may be
// left: not over the product, not at the launch's box.
TEST(ProgressWindowE2E, EarlyCloseDestroyOrQuitLeavesNoWindowAndNoHang) {
  struct Case {
    const char* name;
    UINT message;
    bool installFails;
  } cases[] = {
      {"close request", 1025, false},
      {"WM_DESTROY", WM_DESTROY, false},
      {"WM_QUIT", WM_QUIT, false},
      {"close request, unreadable manifest", 1025, true},
      {"WM_DESTROY, unreadable manifest", WM_DESTROY, true},
      {"WM_QUIT, unreadable manifest", WM_QUIT, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Release rel;
    FaultServer server(rel.root);
    // Held in the first check; a manifest that cannot be read fails the install.
    Fault hold = holdFault(0);
    if (k.installFails) hold.body = "not a manifest";
    server.set("/get/manifest.json", hold);
    RunOptions o = rel.options(server);
    o.raiseBoxes = false;
    std::vector<bool> inFront, windowAtBox;
    o.onBox = [&](HWND box) {
      DWORD pid = 0;
      GetWindowThreadProcessId(box, &pid);
      HWND w = progressWindowOf(pid);
      windowAtBox.push_back(w != nullptr);
      inFront.push_back(boxInFrontOf(box, w));
    };
    auto run = std::async(std::launch::async, [&] { return rel.c.run(o); });
    HWND w = waitForProgressWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor(
        [&] {
          return !server.requests().empty() && server.requests().back() == "/get/manifest.json";
        },
        std::chrono::seconds(60)));
    // Handled while the update run still waits for the manifest.
    EXPECT_TRUE(lumo::testing::postAndWaitHandled(w, k.message, k.message == 1025, 30000));
    if (!k.installFails) {
      expectTheProductAfterTheWindow(server, run, rel);
      continue;
    }
    server.resume();
    RunResult r = run.get();
    EXPECT_FALSE(r.timedOut) << "the launcher hung";
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_THAT(r.boxes[0].text, HasSubstr("программа ещё не установлена"));
    EXPECT_THAT(r.boxes[1].text, HasSubstr("не найден"));
    ASSERT_EQ(inFront.size(), 2u);
    EXPECT_TRUE(inFront[0]) << "a box behind the top-most window";
    EXPECT_FALSE(windowAtBox[1]) << "the window outlived the update run";
  }
}

// Wine makes every program DPI-aware by itself, so at 150 % the window keeps
// its size whether or not the launcher asks. The request itself shows in
// Wine's trace of the launcher, before the window is made. Wine writes traces
// to the standard error it inherited, which own_display.sh keeps in a file.
TEST(ProgressWindowE2E, DpiAwareOnAScaledDisplay) {
  const std::string expectDpi = getEnv("LUMO_EXPECT_DPI");
  if (!expectDpi.empty()) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), std::stoi(expectDpi))
        << "the display's DPI setting";
    ReleaseDC(nullptr, screen);
  }
  Release rel;
  FaultServer server(rel.root);
  server.set("/get/manifest.json", holdFault(0));
  RunOptions o = rel.options(server);
  o.env["WINEDEBUG"] = "-all,trace+system,trace+win";
  auto run = std::async(std::launch::async, [&] { return rel.c.run(o); });
  ASSERT_NE(waitForProgressWindow(), nullptr);
  Image shown;
  auto mismatches = waitForLook({"Проверяем обновления…", "", 92}, &shown);
  EXPECT_TRUE(mismatches.empty()) << joined(mismatches);
  auto at = lookAtScreen();
  ASSERT_TRUE(at);
  auto origin = expectedOrigin();
  ASSERT_TRUE(origin);
  EXPECT_EQ(at->rect.left, origin->x);
  EXPECT_EQ(at->rect.top, origin->y);
  EXPECT_EQ(at->rect.right - at->rect.left, 460);
  EXPECT_EQ(at->rect.bottom - at->rect.top, 232);
  lumo::testing::saveScreenshot("dpi-" + (expectDpi.empty() ? "96" : expectDpi) + ".png", shown);
  server.resume();
  RunResult r = run.get();
  EXPECT_FALSE(r.timedOut);

  const std::string traceFile = getEnv("LUMO_WINE_STDERR");
  if (traceFile.empty()) GTEST_SKIP() << "Wine's trace is only kept when run by own_display.sh";
  const std::string trace = readText(traceFile);
  const auto aware = trace.find("trace:system:SetProcessDPIAware");
  const auto created = trace.find(
      "WIN_CreateWindowEx L\"morvik.lumo\" L\"MorvikLumoLauncher\" ex=00000088 style=90000000");
  ASSERT_NE(aware, std::string::npos) << "no SetProcessDPIAware in the launcher's trace";
  ASSERT_NE(created, std::string::npos) << "the window's creation is not in the trace";
  EXPECT_LT(aware, created) << "DPI awareness is declared before the window is made";
}

}  // namespace
}  // namespace lumo::e2e
