// ShowCalendar driven through real windows: how it ends, what the calendar
// control and the window icons are, and that each call starts afresh.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/bind.h"
#include "support/host.h"
#include "support/watcher.h"

namespace {

// Calls ShowCalendar on the test's own thread, where it blocks, while a watcher finds the dialog
// by its caption, inspects it and ends it. RunCalendar joins the two sides: it starts the watcher,
// makes the call, waits for the watcher and hands back the result. The tests vary the ending and
// the arguments, look at the controls and icons from within the inspection step, or compare the
// selection of two runs in a row.
const char kCaption[] = "日历";
constexpr int kMonthCalendarId = 1020;
constexpr int kCalendarIconId = 1016;

int ShowCalendar(int a, int b) { return host::Bind<host::ShowCalendarFn>("ShowCalendar")(a, b); }

// Enter and Escape come in two forms: posted straight to the dialog, or typed through the X
// server, where the key has to find its way to the dialog by the input focus.
enum class Ending { EnterKey, EscapeKey, CloseBox, OkCommand, RealEnterKey, RealEscapeKey };

const char* Name(Ending e) {
  switch (e) {
    case Ending::EnterKey: return "Enter";
    case Ending::EscapeKey: return "Escape";
    case Ending::CloseBox: return "close box";
    case Ending::OkCommand: return "IDOK command";
    case Ending::RealEnterKey: return "Enter through the X server";
    case Ending::RealEscapeKey: return "Escape through the X server";
  }
  return "?";
}

void End(HWND dlg, Ending how) {
  switch (how) {
    case Ending::EnterKey: host::PostKey(dlg, VK_RETURN); break;
    case Ending::EscapeKey: host::PostKey(dlg, VK_ESCAPE); break;
    case Ending::CloseBox: host::PostCloseBox(dlg); break;
    case Ending::OkCommand: host::ClickButton(dlg, IDOK); break;
    case Ending::RealEnterKey: EXPECT_TRUE(host::XdoKey("Return")); break;
    case Ending::RealEscapeKey: EXPECT_TRUE(host::XdoKey("Escape")); break;
  }
}

// Runs ShowCalendar(a, b) while the watcher looks at the dialog with inspect
// and then ends it the given way.
int RunCalendar(int a, int b, Ending how, const std::function<void(HWND)>& inspect = nullptr) {
  host::Watcher watcher([&](host::Watcher& w) {
    HWND dlg = w.WaitForWindow(kCaption);
    if (!dlg) return host::Watcher::Rescue();
    // Runs on the watcher's side while ShowCalendar is still waiting, so whatever it captures by
    // reference is settled once RunCalendar has returned.
    if (inspect) inspect(dlg);
    End(dlg, how);
    if (!w.WaitUntilClosed(dlg)) host::Watcher::Rescue();
  });
  const int result = ShowCalendar(a, b);
  // The join must come before the return, because the watcher's function refers to this call's
  // parameters.
  watcher.Join();
  return result;
}

}  // namespace

TEST(Calendar, EnterGivesOneEscapeAndCloseBoxZeroWhateverTheArguments) {
  struct Case {
    Ending how;
    int expected;
  };
  const Case cases[] = {{Ending::EnterKey, 1},     {Ending::EscapeKey, 0},    {Ending::CloseBox, 0},
                        {Ending::OkCommand, 1},    {Ending::RealEnterKey, 1}, {Ending::RealEscapeKey, 0}};
  // The extremes of int are included to show that the arguments have no effect: six endings with
  // three pairs make 18 runs, judged by the ending alone.
  const int arguments[][2] = {{0, 0}, {-1, 12345}, {INT_MIN, INT_MAX}};
  for (const Case& c : cases) {
    for (const auto& args : arguments) {
      EXPECT_EQ(RunCalendar(args[0], args[1], c.how), c.expected)
          << Name(c.how) << " with arguments " << args[0] << ", " << args[1];
    }
  }
}

TEST(Calendar, HoldsOnlyTheMonthCalendarWithItsStylesAndTheBigIcon) {
  // LoadIcon returns a shared handle for the same resource of the same module, so the handles can
  // be compared directly further down.
  HICON dllIcon = LoadIconA(host::Dll(), MAKEINTRESOURCEA(kCalendarIconId));
  ASSERT_NE(dllIcon, nullptr);
  RunCalendar(0, 0, Ending::EscapeKey, [&](HWND dlg) {
    HWND cal = GetDlgItem(dlg, kMonthCalendarId);
    // A fatal assertion leaves just this function; RunCalendar still ends the dialog afterwards,
    // so the call does not hang.
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(host::ClassName(cal), "SysMonthCal32");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(cal, GWL_STYLE)), 0x50000018u);
    EXPECT_EQ(host::Descendants(dlg).size(), 1u) << "the calendar is the only control";
    EXPECT_EQ(host::FocusOf(dlg), cal) << "the focus is not on the calendar";
    // The control fills the client area.
    RECT client, control;
    GetClientRect(dlg, &client);
    GetWindowRect(cal, &control);
    // Turns the screen rectangle into client coordinates of the dialog. The count is 2 because a
    // RECT is mapped as two points, its top left and bottom right corners.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&control), 2);
    EXPECT_EQ(control.left, 0);
    EXPECT_EQ(control.top, 0);
    EXPECT_EQ(control.right, client.right);
    EXPECT_EQ(control.bottom, client.bottom);
    // Only the big icon was set, and it is the module's own.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0)), dllIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0)), nullptr);
    EXPECT_EQ(host::WindowText(dlg), kCaption);
    host::Screenshot("calendar", dlg);
  });
}

TEST(Calendar, EachCallOpensAfreshOnTheDefaultSelection) {
  SYSTEMTIME firstDefault = {}, secondDefault = {};
  RunCalendar(0, 0, Ending::EnterKey, [&](HWND dlg) {
    HWND cal = GetDlgItem(dlg, kMonthCalendarId);
    SendMessageA(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&firstDefault));
    SYSTEMTIME other = firstDefault;
    // The date must differ from the default and exist: three years back gives another year, and 14
    // February is valid in every year. A default of 10 May 2020 would become 14 February 2017.
    other.wYear = static_cast<WORD>(other.wYear - 3);
    other.wMonth = 2;
    other.wDay = 14;
    // If the selection had not moved, an equal default in the second run would prove nothing. This
    // run ends with Enter, so the changed date is even confirmed before the dialog closes.
    EXPECT_TRUE(SendMessageA(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&other)));
  });
  RunCalendar(0, 0, Ending::EnterKey, [&](HWND dlg) {
    SendMessageA(GetDlgItem(dlg, kMonthCalendarId), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&secondDefault));
  });
  EXPECT_EQ(secondDefault.wYear, firstDefault.wYear);
  EXPECT_EQ(secondDefault.wMonth, firstDefault.wMonth);
  EXPECT_EQ(secondDefault.wDay, firstDefault.wDay);
}
