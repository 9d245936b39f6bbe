// The progress window of the real DLL, inspected while the backup or the
// restore waits at a message box: its look, its status line, its percentage
// and the pixels of its blue bar.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_files.h"
#include "support/bind.h"
#include "support/host.h"
#include "support/msgbox_watcher.h"
#include "support/watcher.h"

namespace {

using backup_files::TempPath;

constexpr UINT kPercentMessage = WM_USER + 5;
constexpr int kStatusId = 1002, kBarId = 1129, kPercentId = 1130;
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Leading blue pixels of one row of the bar's client area, or -1 when blue
// shows again after the first pixel that is not blue.
int BlueRun(HDC dc, int y, int width) {
  int run = 0;
  while (run < width && GetPixel(dc, run, y) == kBlue) ++run;
  for (int x = run; x < width; ++x) {
    if (GetPixel(dc, x, y) == kBlue) return -1;
  }
  return run;
}

struct BarPixels {
  int width = 0;        // client width
  int minRun = 0, maxRun = 0;  // over all rows; equal for a bar of full height
};

BarPixels ReadBar(HWND bar) {
  RECT client;
  GetClientRect(bar, &client);
  BarPixels pixels;
  pixels.width = client.right;
  HDC dc = GetDC(bar);
  pixels.minRun = client.right + 1;
  pixels.maxRun = -1;
  for (int y = 0; y < client.bottom; ++y) {
    const int run = BlueRun(dc, y, client.right);
    pixels.minRun = std::min(pixels.minRun, run);
    pixels.maxRun = std::max(pixels.maxRun, run);
  }
  ReleaseDC(bar, dc);
  return pixels;
}

void ExpectBar(HWND bar, int blueWidth, const std::string& when) {
  const BarPixels pixels = ReadBar(bar);
  EXPECT_EQ(pixels.minRun, blueWidth) << when << " (client width " << pixels.width << ")";
  EXPECT_EQ(pixels.maxRun, blueWidth) << when << " (client width " << pixels.width << ")";
}

// Makes the bar's client area width pixels wide.
void SetBarClientWidth(HWND bar, int width) {
  RECT window, client;
  GetWindowRect(bar, &window);
  GetClientRect(bar, &client);
  const int frame = (window.right - window.left) - client.right;
  SetWindowPos(bar, nullptr, 0, 0, width + frame, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The look that dialog 282 gives the window, wherever it is seen.
void ExpectProgressLook(HWND dlg) {
  EXPECT_EQ(host::ClassName(dlg), "#32770");
  const LONG style = GetWindowLongA(dlg, GWL_STYLE), exStyle = GetWindowLongA(dlg, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW) << std::hex << exStyle;
  EXPECT_FALSE(style & WS_SYSMENU) << "a close box: " << std::hex << style;
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_POPUP);
  RECT area, rect = host::WindowRect(dlg);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  EXPECT_NEAR(rect.left, area.left + (area.right - area.left - w) / 2, 1) << "not centred across";
  EXPECT_NEAR(rect.top, area.top + (area.bottom - area.top - h) / 2, 1) << "not centred down";
}

std::string PercentText(int p) { return std::to_string(p) + "%"; }

// Moves a message box below the progress window, so that a screenshot
// shows both.
void MoveBelow(HWND box, HWND dlg) {
  const RECT d = host::WindowRect(dlg), b = host::WindowRect(box);
  SetWindowPos(box, nullptr, b.left, d.bottom + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Sleep(200);
}

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four chunks of 4096 bytes; capacity 0 puts each into its own volume.
    // The volumes exist already, so the backup asks before each one: at 0%
    // (the first volume) and when chunks 2, 3 and 4 have been read.
    backup_files::WriteBytes(source_, backup_files::RandomBytes(4 * 4096, 11));
    for (const char* ext : {".VXC", ".001", ".002", ".003"}) backup_files::WriteBytes(archive_ + ext, "old");
  }
  void TearDown() override {
    for (const char* ext : {".VXC", ".001", ".002", ".003"}) DeleteFileA((archive_ + ext).c_str());
    DeleteFileA(source_.c_str());
    DeleteFileA(restored_.c_str());
  }

  const std::string source_ = TempPath("vamor-progress.bin");
  const std::string archive_ = TempPath("VPROG");
  const std::string restored_ = TempPath("vamor-progress-restored.bin");
  const DWORD thread_ = GetCurrentThreadId();
};

TEST_F(ProgressWindow, ShowsLabelPercentAndBarWhileTheBackupRuns) {
  const char* label = "正在备份2024年账套数据";
  const int percents[] = {0, 50, 75, 100};
  constexpr int kBarWidth = 321;  // set at the first question
  std::vector<HWND> windows;
  int question = 0;
  host::BoxPlayer player([&](const host::SeenBox& box, HWND hwnd) {
    const int n = question++;
    HWND dlg = host::FindTopLevel("备份");
    if (n >= 4 || !dlg) {
      ADD_FAILURE() << "box " << n << " (" << host::Describe(box) << ") with progress window " << dlg;
      return IDNO;
    }
    windows.push_back(dlg);
    const int p = percents[n];
    const std::string when = "at the question of " + std::to_string(p) + "%";
    SCOPED_TRACE(when);
    ExpectProgressLook(dlg);
    EXPECT_EQ(host::ItemText(dlg, kStatusId), label);
    EXPECT_EQ(host::ItemText(dlg, kPercentId), PercentText(p));
    EXPECT_EQ(host::ItemText(dlg, kBarId), "");
    HWND bar = GetDlgItem(dlg, kBarId);
    if (n == 0) {
      ExpectBar(bar, 0, when);
      host::Screenshot("progress-0", dlg);
      SetBarClientWidth(bar, kBarWidth);
    } else {
      ExpectBar(bar, p * kBarWidth / 100, when);  // 160, 240, 321
    }
    if (p == 50) {
      MoveBelow(hwnd, dlg);
      host::Screenshot("progress-50", dlg);
      host::Screenshot("progress-50-screen");
    }
    if (p == 100) {
      // The window handles whatever percentage arrives, on its own thread:
      // a lower one does not shrink the bar, a repaint of the control for
      // another reason wipes it until the next message.
      struct Step {
        int percent;  // sent; kRepaint: the bar control repainted instead
        int blue;     // blue width afterwards
        const char* text;
      };
      constexpr int kRepaint = -1000;
      const Step steps[] = {
          {kRepaint, 0, "100%"}, {37, 118, "37%"},  {20, 118, "20%"},   {0, 118, "0%"},
          {100, 321, "100%"},    {kRepaint, 0, "100%"}, {250, 321, "250%"}, {kRepaint, 0, "250%"},
          {-5, 0, "-5%"},        {1, 3, "1%"},
      };
      for (const Step& s : steps) {
        const std::string what = s.percent == kRepaint ? "repaint" : "sent " + std::to_string(s.percent);
        if (s.percent == kRepaint) {
          RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        } else {
          DWORD_PTR ignored = 0;
          SendMessageTimeoutA(dlg, kPercentMessage, static_cast<WPARAM>(s.percent), 0, SMTO_ABORTIFHUNG, 5000,
                              &ignored);
        }
        EXPECT_EQ(host::ItemText(dlg, kPercentId), s.text) << what;
        ExpectBar(bar, s.blue, what);
      }
    }
    return IDYES;
  });
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  const int result = zip(source_.c_str(), archive_.c_str(), 0, label, 0);
  const std::vector<host::SeenBox> seen = player.Finish();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen.size(), 4u);
  ASSERT_FALSE(windows.empty());
  for (HWND dlg : windows) EXPECT_EQ(dlg, windows.front()) << "one window for the whole backup";
  EXPECT_FALSE(IsWindow(windows.front()));
  EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty());
}

TEST_F(ProgressWindow, RestoreShowsItsLabelAndNoBarAtTheStart) {
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  {
    host::BoxPlayer yes([](const host::SeenBox&, HWND) { return IDYES; });
    ASSERT_EQ(zip(source_.c_str(), archive_.c_str(), 0, "备份", 0), 0);
  }
  backup_files::WriteBytes(restored_, "an older file");
  const char* label = "正在恢复账套数据...";
  HWND seenWindow = nullptr;
  host::BoxPlayer player([&](const host::SeenBox& box, HWND hwnd) {
    EXPECT_EQ(box.text, "要恢复的文件已存在，是否覆盖?");
    HWND dlg = host::FindTopLevel("备份");
    if (!dlg) {
      ADD_FAILURE() << "no progress window at " << host::Describe(box);
      return IDNO;
    }
    seenWindow = dlg;
    ExpectProgressLook(dlg);
    EXPECT_EQ(host::ItemText(dlg, kStatusId), label);
    EXPECT_EQ(host::ItemText(dlg, kPercentId), "0%");
    ExpectBar(GetDlgItem(dlg, kBarId), 0, "restore at 0%");
    MoveBelow(hwnd, dlg);
    host::Screenshot("progress-restore-screen");
    return IDYES;
  });
  auto unzip = host::Bind<host::VamorUnZipFn>("VamorUnZip");
  const int result = unzip(archive_.c_str(), restored_.c_str(), label, 0);
  EXPECT_EQ(player.Finish().size(), 1u);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(seenWindow && !IsWindow(seenWindow));
  EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty());
  EXPECT_EQ(backup_files::ReadBytes(restored_), backup_files::ReadBytes(source_));
}

}  // namespace
