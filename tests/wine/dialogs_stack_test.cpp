// The dialog exports remove exactly their arguments from the stack, called
// the way a host calls them, with the watcher answering their windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/host.h"
#include "support/watcher.h"

TEST(DialogStack, EachDialogExportRemovesExactlyItsArguments) {
  char path[MAX_PATH] = "C:\\";
  const char title[] = "栈检查";
  struct Row {
    const char* name;
    std::vector<DWORD> args;
    const char* caption;  // the window the watcher answers with Escape
    int argBytes;
  };
  const Row rows[] = {
      {"FolderDialog",
       {0, reinterpret_cast<DWORD>(title), 1, reinterpret_cast<DWORD>(path)}, "选择文件夹", 16},
      {"XzmlDialog", {0, reinterpret_cast<DWORD>(path)}, "选择目录", 8},
      {"ShowCalendar", {7, 8}, "日历", 8},
  };
  for (const Row& row : rows) {
    bool answered = false;
    host::Watcher watcher([&](host::Watcher& w) {
      HWND dlg = w.WaitForWindow(row.caption);
      if (!dlg) return host::Watcher::Rescue();
      host::ClickButton(dlg, IDCANCEL);
      answered = w.WaitUntilClosed(dlg);
      if (!answered) host::Watcher::Rescue();
    });
    int delta = -1;
    const int result =
        host::CallCheckingStack(host::Export(row.name), row.args.data(), static_cast<int>(row.args.size()), &delta);
    watcher.Join();
    EXPECT_TRUE(answered) << row.name;
    EXPECT_EQ(result, 0) << row.name << " cancelled";
    EXPECT_EQ(static_cast<int>(row.args.size()) * 4, row.argBytes) << row.name;
    EXPECT_EQ(delta, 0) << row.name << " left the stack off by " << delta << " bytes";
  }
}
