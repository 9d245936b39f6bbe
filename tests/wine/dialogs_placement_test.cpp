// Who owns the chooser and the calendar, what is disabled while they are
// open, and where they open: over a visible active window, or in the middle
// of the work area when the thread has no active window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/bind.h"
#include "support/host.h"
#include "support/watcher.h"

namespace {

// Calls two dialog exports on the test thread, where each call lasts until its dialog closes,
// while a watcher callback inspects the open dialog and sends it Escape. Each test arranges its
// windows first, then passes the rows of kDialogs through RunWatched and judges the OpenState that
// comes back: the owner, the enabled flags and the rectangle. The first two tests then look at the
// live windows again, to see that the closed dialog left them enabled.
struct DialogExport {
  const char* caption;
  std::function<int()> call;
};

// Zero-filled static storage, so the captureless lambda below can hand it to XzmlDialog and it
// outlives the call.
char g_path[MAX_PATH];

const DialogExport kDialogs[] = {
    {"选择目录", [] { return host::Bind<host::XzmlDialogFn>("XzmlDialog")(nullptr, g_path); }},
    {"日历", [] { return host::Bind<host::ShowCalendarFn>("ShowCalendar")(0, 0); }},
};

HWND MakeWindow(const char* title, int x, int y, int w, int h, HWND owner = nullptr) {
  // The static initialiser registers the class on the first call only; registering the same name a
  // second time would fail.
  static ATOM cls = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "VamorPlacementHost";
    return RegisterClassA(&wc);
  }();
  (void)cls;
  HWND hwnd = CreateWindowExA(0, "VamorPlacementHost", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, owner,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
  // Empties the queue, so that messages left over from creating and activating the window are
  // handled before the dialog opens.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  return hwnd;
}

RECT WorkArea() {
  RECT area;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// What the watcher saw while the dialog was open.
struct OpenState {
  bool seen = false;
  HWND owner = nullptr;
  RECT rect = {};
  // Both flags start as true, so a dialog that never appeared fails the EXPECT_FALSE checks
  // instead of passing them by default.
  bool ownerEnabled = true;
  bool topEnabled = true;
};

// Runs the export while the watcher records the dialog's state, then Escape.
OpenState RunWatched(const DialogExport& d, HWND top = nullptr) {
  OpenState state;
  // Must exist before d.call(), which does not return until somebody closes the dialog.
  host::Watcher watcher([&](host::Watcher& w) {
    HWND dlg = w.WaitForWindow(d.caption);
    if (!dlg) return host::Watcher::Rescue();
    state.seen = true;
    state.owner = GetWindow(dlg, GW_OWNER);
    state.rect = host::WindowRect(dlg);
    // Without an owner this is false as well, so it proves something only together with the check
    // of owner itself.
    state.ownerEnabled = state.owner && IsWindowEnabled(state.owner);
    state.topEnabled = top && IsWindowEnabled(top);
    host::PostKey(dlg, VK_ESCAPE);
    if (!w.WaitUntilClosed(dlg)) host::Watcher::Rescue();
  });
  EXPECT_EQ(d.call(), 0) << d.caption;
  // The callback writes into the local state by reference; joining comes before state is read and
  // returned.
  watcher.Join();
  return state;
}

void ExpectCentredIn(const RECT& dialog, const RECT& around, const char* what) {
  // One pixel of slack covers odd remainders: a dialog 201 wide over an owner 560 wide leaves 359
  // pixels, which cannot be split into equal halves.
  const POINT a = host::Centre(dialog), b = host::Centre(around);
  EXPECT_LE(std::abs(a.x - b.x), 1) << what;
  EXPECT_LE(std::abs(a.y - b.y), 1) << what;
}

void ExpectInside(const RECT& dialog, const RECT& area, const char* what) {
  EXPECT_GE(dialog.left, area.left) << what;
  EXPECT_GE(dialog.top, area.top) << what;
  EXPECT_LE(dialog.right, area.right) << what;
  EXPECT_LE(dialog.bottom, area.bottom) << what;
}

}  // namespace

TEST(Placement, ActiveWindowOwnsTheDialogIsDisabledMeanwhileAndGetsActivationBack) {
  for (const DialogExport& d : kDialogs) {
    HWND host = MakeWindow("宿主窗口", 40, 60, 560, 420);
    ASSERT_EQ(GetActiveWindow(), host);
    const OpenState open = RunWatched(d);
    EXPECT_TRUE(open.seen) << d.caption;
    EXPECT_EQ(open.owner, host) << d.caption;
    EXPECT_FALSE(open.ownerEnabled) << d.caption << ": the owner stayed enabled";
    ExpectCentredIn(open.rect, host::WindowRect(host), d.caption);
    EXPECT_TRUE(IsWindowEnabled(host)) << d.caption;
    EXPECT_EQ(GetActiveWindow(), host) << d.caption;
    DestroyWindow(host);
  }
}

TEST(Placement, LastActivePopupOwnsTheDialogAndItsTopLevelWindowIsDisabledToo) {
  for (const DialogExport& d : kDialogs) {
    HWND main = MakeWindow("宿主主窗口", 20, 20, 700, 500);
    // The popup's centre is (500, 400) and the main window's (370, 270), so the centring check
    // below can tell which of them was used.
    HWND popup = MakeWindow("宿主弹出窗口", 300, 250, 400, 300, main);
    ASSERT_EQ(GetActiveWindow(), popup);
    const OpenState open = RunWatched(d, main);
    EXPECT_EQ(open.owner, popup) << d.caption;
    EXPECT_FALSE(open.ownerEnabled) << d.caption;
    EXPECT_FALSE(open.topEnabled) << d.caption << ": the top-level window stayed enabled";
    ExpectCentredIn(open.rect, host::WindowRect(popup), d.caption);
    EXPECT_TRUE(IsWindowEnabled(main)) << d.caption;
    EXPECT_TRUE(IsWindowEnabled(popup)) << d.caption;
    // The popup goes first, because destroying an owner destroys the windows it owns and would
    // leave this handle stale.
    DestroyWindow(popup);
    DestroyWindow(main);
  }
}

TEST(Placement, StaysInsideTheWorkAreaWhenCentringOverTheOwnerWouldLeaveIt) {
  const RECT area = WorkArea();
  for (const DialogExport& d : kDialogs) {
    // A small owner in the bottom right-hand corner.
    HWND host = MakeWindow("角落", area.right - 120, area.bottom - 80, 120, 80);
    const OpenState open = RunWatched(d);
    EXPECT_EQ(open.owner, host) << d.caption;
    ExpectInside(open.rect, area, d.caption);
    // The owner's centre lies 60 pixels from the right edge and 40 from the bottom. A dialog wider
    // than 120 and taller than 80 would overhang both, so it has to be pushed back until its edges
    // meet the area's exactly.
    EXPECT_EQ(open.rect.right, area.right) << d.caption;
    EXPECT_EQ(open.rect.bottom, area.bottom) << d.caption;
    DestroyWindow(host);
  }
}

TEST(Placement, WithoutAnActiveWindowTheDialogIsUnownedAndCentredInTheWorkArea) {
  for (const DialogExport& d : kDialogs) {
    SetActiveWindow(nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    const OpenState open = RunWatched(d);
    EXPECT_TRUE(open.seen) << d.caption;
    EXPECT_EQ(open.owner, nullptr) << d.caption;
    ExpectCentredIn(open.rect, WorkArea(), d.caption);
  }
}
