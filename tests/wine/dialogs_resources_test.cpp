// A host whose own resources hold a dialog 1003, a dialog 1012 and icons
// 1008 and 1016 still sees the module's dialogs and pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bind.h"
#include "support/host.h"
#include "support/watcher.h"

namespace {

// Opens the chooser and the calendar in a process whose executable carries resources under the
// same numbers, and checks that what appears comes from the DLL. Icons are compared by their drawn
// pixels: Open renders the one the live dialog shows, ModulePixels renders the same id from the
// DLL and from the executable. The fixture first makes sure that the clashing resources exist,
// since without them the tests would prove nothing.
constexpr int kFloppyIcon = 1008, kCalendarIcon = 1016, kFloppyPicture = 1017;

// The icon drawn on white, pixel by pixel.
std::vector<COLORREF> Pixels(HICON icon) {
  std::vector<COLORREF> pixels;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, 32, 32};
  // A new bitmap has undefined contents, and the transparent parts of an icon let them through.
  // The white ground makes equal icons give equal pixels.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // With a null icon or a failed draw the result stays empty, which cannot equal a full picture of
  // 1024 pixels.
  if (icon && DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL)) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
  }
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::vector<COLORREF> ModulePixels(HMODULE module, int id) {
  return Pixels(static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0)));
}

struct Seen {
  std::string caption;
  std::vector<COLORREF> picture;
};

// Opens the dialog through call, records its caption and picture, cancels.
Seen Open(const char* caption, const std::function<int()>& call, const std::function<HICON(HWND)>& picture,
          const char* screenshot) {
  Seen seen;
  host::Watcher watcher([&](host::Watcher& w) {
    HWND dlg = w.WaitForWindow(caption);
    if (!dlg) return host::Watcher::Rescue();
    seen.caption = host::WindowText(dlg);
    // Drawn while the dialog is still open, because the icon handle is asked from its windows.
    seen.picture = Pixels(picture(dlg));
    host::Screenshot(screenshot, dlg);
    host::PostKey(dlg, VK_ESCAPE);
    if (!w.WaitUntilClosed(dlg)) host::Watcher::Rescue();
  });
  EXPECT_EQ(call(), 0);
  watcher.Join();
  return seen;
}

class HostResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host really has resources with the module's numbers.
    ASSERT_NE(FindResourceA(exe, MAKEINTRESOURCEA(1003), RT_DIALOG), nullptr);
    ASSERT_NE(FindResourceA(exe, MAKEINTRESOURCEA(1012), RT_DIALOG), nullptr);
    ASSERT_NE(FindResourceA(exe, MAKEINTRESOURCEA(kFloppyIcon), RT_GROUP_ICON), nullptr);
    ASSERT_NE(FindResourceA(exe, MAKEINTRESOURCEA(kCalendarIcon), RT_GROUP_ICON), nullptr);
  }
  HMODULE exe = GetModuleHandleA(nullptr);
};

}  // namespace

TEST_F(HostResources, ChooserComesWithTheModulesTemplateAndFloppyPicture) {
  char path[MAX_PATH] = "C:\\";
  const Seen seen = Open(
      "选择目录", [&] { return host::Bind<host::XzmlDialogFn>("XzmlDialog")(nullptr, path); },
      [](HWND dlg) {
        return reinterpret_cast<HICON>(SendDlgItemMessageA(dlg, kFloppyPicture, STM_GETICON, 0, 0));
      },
      "chooser");
  EXPECT_EQ(seen.caption, "选择目录");
  const auto dllFloppy = ModulePixels(host::Dll(), kFloppyIcon), hostIcon = ModulePixels(exe, kFloppyIcon);
  // Rules out an empty picture, which would otherwise match another empty one in the last check.
  ASSERT_EQ(dllFloppy.size(), 32u * 32u);
  // If both modules drew the same picture, a match with the DLL's would not show where the dialog
  // got it.
  ASSERT_NE(dllFloppy, hostIcon);
  EXPECT_EQ(seen.picture, dllFloppy) << "the floppy picture is not the module's icon 1008";
}

TEST_F(HostResources, CalendarComesWithTheModulesTemplateAndWindowIcon) {
  const Seen seen = Open(
      "日历", [] { return host::Bind<host::ShowCalendarFn>("ShowCalendar")(0, 0); },
      [](HWND dlg) { return reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0)); }, "calendar");
  EXPECT_EQ(seen.caption, "日历");
  const auto dllCalendar = ModulePixels(host::Dll(), kCalendarIcon), hostIcon = ModulePixels(exe, kCalendarIcon);
  ASSERT_NE(dllCalendar, hostIcon);
  EXPECT_EQ(seen.picture, dllCalendar) << "the window icon is not the module's icon 1016";
}
