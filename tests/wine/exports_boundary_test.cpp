// Memory that runs out inside a string operation of an export ends the call
// at the export's boundary with a failure, never with a result that reads as
// success: -99 for the backup pair and the DOS conversion. The host hands
// the DLL a path so long that the DLL cannot make a second copy of it in a
// 32-bit address space, and afterwards the same exports work as ever.
#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "backup_files.h"
#include "support/bind.h"
#include "support/host.h"
#include "support/msgbox_watcher.h"

namespace {

// The longest run of 'a' this process can hold, up to the longest string
// there is: more than half of what is left, so that no second copy fits
// beside it.
std::string HugePath() {
  for (size_t size = std::string().max_size(); size >= size_t(256) << 20; size -= size_t(64) << 20) {
    try {
      return std::string(size, 'a');
    } catch (const std::exception&) {
    }
  }
  return {};
}

TEST(ExportsBoundary, OutOfMemoryInsideACallIsAFailure) {
  std::string huge = HugePath();
  if (huge.empty()) GTEST_SKIP() << "no room for a long path here";
  try {
    const std::string copy(huge);
    GTEST_SKIP() << "this process has room for a second copy of the path";
  } catch (const std::bad_alloc&) {
  }
  std::printf("boundary: a path of %zu MB\n", huge.size() >> 20);
  host::BoxPlayer player([](const host::SeenBox& box, HWND) { return box.buttons.empty() ? IDOK : box.buttons.front(); });
  const std::string set = backup_files::TempPath("vamor-boundary-set");
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  auto dosToWin = host::Bind<host::ZwDosToWinFn>("ZwDosToWin");
  EXPECT_EQ(zip(huge.c_str(), set.c_str(), 1440, "正在备份...", 1), -99);
  EXPECT_EQ(dosToWin(huge.c_str()), -99);
  huge = std::string();
  huge.shrink_to_fit();
  player.Finish();

  // Nothing of the failed calls stands in the way of the next ones.
  const std::string source = backup_files::TempPath("vamor-boundary-src");
  backup_files::FreshDir(source);
  backup_files::WriteBytes(source + "\\a.txt", "after the failure");
  host::BoxPlayer again([](const host::SeenBox& box, HWND) { return box.buttons.empty() ? IDOK : box.buttons.front(); });
  EXPECT_EQ(zip(source.c_str(), set.c_str(), 1440, "正在备份...", 1), 0);
  EXPECT_TRUE(again.Finish().empty());
  DeleteFileA((set + ".VXC").c_str());
  backup_files::RemoveTree(source);
}

}  // namespace
