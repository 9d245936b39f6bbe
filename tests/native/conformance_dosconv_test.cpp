// ZwDosToWin where its own files cannot be written in full: a member handed
// to the caller must hold every one of its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos_set_fixture.h"
#include "dosconv/dos_to_win.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_open_files.h"
#include "tests/native/support_scripted_ui.h"

#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace vamor {
namespace {

using dosfixture::Bytes;
using dosfixture::DosSet;

class DosConvFullDisk : public ::testing::Test {
 protected:
  test::ArchiveSandbox sandbox;  // the temporary directory is its "tmp"
  test::ScriptedUi ui;

  std::string Base() const { return sandbox.Path("LEDG199812"); }
  std::string Temp(const std::string& name) const { return sandbox.Path("tmp") + "/" + name; }
};

TEST_F(DosConvFullDisk, AMemberThatDoesNotReachTheDiskIsNotReportedWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a small tmpfs";
#else
  constexpr const char* kJoined = "VXZwBfDosToWin.tmp";
  // The temporary directory holds 16384 bytes; the joined data takes its
  // share first, the member's output file gets what is left.
  const std::string yes = Bytes(10000, 1), small = Bytes(100, 2);
  const struct {
    const char* what;
    DosSet set;
    int result;
    std::string member;   // YES.TMP afterwards
    bool joinedLeft;      // the joined-data file is still there
  } cases[] = {
      {"member and joined data fit", DosSet().Member("YES.LIB", Bytes(4000, 3)), 8, Bytes(4000, 3), false},
      {"member cut by the full disk while copying", DosSet().Member("YES.LIB", yes), -5, yes.substr(0, 4096),
       true},
      // The joined data fills the disk exactly; the member's few bytes are
      // still buffered when the last write is made.
      {"member lost in its last buffered bytes",
       DosSet().Member("YES.LIB", small).Member("README.TXT", Bytes(16384 - 100, 4)), -5, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tmp = sandbox.Path("tmp");
    if (mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    dosfixture::WriteVolumes(Base(), c.set, {});
    const int result = ZwDosToWin({BoundEvents()}, Base().c_str());
    const std::optional<std::string> member = test::ReadBytes(Temp("YES.TMP"));
    const bool joinedLeft = test::PathExists(Temp(kJoined));
    umount(tmp.c_str());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(member, c.member);
    EXPECT_EQ(joinedLeft, c.joinedLeft);
    EXPECT_TRUE(ui.messages().empty());
  }
#endif
}

// While the prompt for volume n is up, volume n - 1 is closed: only the
// joined-data file is open, and the user may change the disk.
TEST(DosConvPrompts, NoVolumeIsOpenWhileTheUserChangesTheDisk) {
#ifndef __linux__
  GTEST_SKIP() << "reads the open files from /proc and names a directory like a drive";
#else
  namespace fs = std::filesystem;
  test::ArchiveSandbox sandbox;
  test::ScriptedUi ui;
  const fs::path oldCwd = fs::current_path();
  fs::current_path(sandbox.Path());
  const std::string yes = Bytes(2500, 5);
  fs::create_directories(sandbox.Path("stage"));
  const std::vector<std::string> staged =
      dosfixture::WriteVolumes(sandbox.Path("stage") + "/LEDG199812", DosSet().Member("YES.LIB", yes), {1000, 1000});
  ASSERT_EQ(staged.size(), 3u);
  test::MakeDirectory(sandbox.Path("a:"));
  const auto insert = [&](size_t volume) {
    for (const auto& e : fs::directory_iterator(sandbox.Path("a:"))) fs::remove(e.path());
    fs::copy_file(staged[volume - 1], fs::path(sandbox.Path("a:")) / fs::path(staged[volume - 1]).filename());
  };
  insert(1);
  int result = 0;
  std::vector<std::set<std::string>> open;
  {
    test::OpenFilesAtEachMessage sink(ui, sandbox.Path());
    sink.beforeAnswer = [&](size_t index) { insert(index + 2); };
    ui.Answer(kIdOk);
    ui.Answer(kIdOk);
    result = ZwDosToWin({BoundEvents()}, "a:/LEDG199812");
    open = sink.open;
  }
  fs::current_path(oldCwd);
  EXPECT_EQ(result, 8);
  EXPECT_EQ(open, (std::vector<std::set<std::string>>{{"tmp/VXZwBfDosToWin.tmp"}, {"tmp/VXZwBfDosToWin.tmp"}}));
  const unsigned style = kMbOkCancel | kMbIconInformation | kMbTaskModal;
  EXPECT_EQ(ui.messages(), (std::vector<test::Shown>{{"请插入1998年12月第2张备份盘！", "信息", style},
                                                     {"请插入1998年12月第3张备份盘！", "信息", style}}));
  EXPECT_EQ(test::ReadBytes(sandbox.Path("tmp") + "/YES.TMP"), yes);
#endif
}

}  // namespace
}  // namespace vamor
