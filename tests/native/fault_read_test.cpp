// Reads that fail and sources that change under the writer, at a precise
// moment: the progress window is told about every chunk and every record, so
// a hook on it can break the file being read (its descriptor is replaced by
// one of a directory: the next read fails with EISDIR, as a bad sector would
// fail it) or shrink or remove the source. Files that are listed but cannot
// be read as listed are made with links: one that leads nowhere (a file
// removed between the listing and its copy) and one to a kernel attribute
// file, listed with 4096 bytes and holding a few.
#include <gtest/gtest.h>

#ifdef __linux__

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/volume_format.h"
#include "dosconv/dos_to_win.h"
#include "tests/native/dos_set_fixture.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ErrorBox;
using test::NoiseBytes;
using test::PathExists;
using test::ReadBytes;
using test::WriteBytes;

// Stands between the core and the scripted window: passes everything on and
// runs an action right after the n-th percentage (the first is the 0 sent
// when the window opens; then one per chunk or record).
class ProgressHook final : public ProgressUi {
 public:
  ProgressHook(test::ScriptedUi& ui, int n, std::function<void()> action)
      : m_ui(ui), m_n(n), m_action(std::move(action)) {
    SetProgressUi(this);
  }
  ~ProgressHook() override { SetProgressUi(&m_ui); }
  void Open(const char* label) override { m_ui.Open(label); }
  void Figures(const ProgressFigures& figures) override { m_ui.Figures(figures); }
  void Percent(int percent) override {
    m_ui.Percent(percent);
    if (++m_calls == m_n) m_action();
  }
  void Close() override { m_ui.Close(); }

 private:
  test::ScriptedUi& m_ui;
  int m_n;
  std::function<void()> m_action;
  int m_calls = 0;
};

// The descriptor this process has open on path; -1 when none.
int DescriptorOf(const std::string& path) {
  const std::string wanted = std::filesystem::canonical(path).string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string() == wanted) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// From now on every read of the open file fails.
void BreakReads(const std::string& path, const std::string& someDirectory) {
  const int fd = DescriptorOf(path);
  ASSERT_GE(fd, 0) << path << " is not open";
  const int dir = open(someDirectory.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(dup2(dir, fd), fd);
  close(dir);
}

class FaultRead : public test::ArchiveTest {};

TEST_F(FaultRead, AVolumeThatFailsInTheMiddleEndsTheRestoreAsABadVolume) {
  const std::string data = NoiseBytes(60000, 1);
  WriteBytes(Path("src.bin"), data);
  ASSERT_EQ(Zip(Path("src.bin"), Path("SET"), 1440, 0), 0);
  ui.Clear();
  {
    // After the second record: the third lies past what has been read ahead.
    ProgressHook hook(ui, 3, [&] { BreakReads(Path("SET.VXC"), Path("")); });
    EXPECT_EQ(UnZip(Path("SET"), Path("restored.bin"), 2), -2);
  }
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{ErrorBox("文件格式不对！")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  const auto restored = ReadBytes(Path("restored.bin"));
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->size(), 2u * 4096) << "the records read before the error";
  EXPECT_EQ(*restored, data.substr(0, restored->size()));
}

TEST_F(FaultRead, AVolumeThatFailsLeavesTheTargetDirectoryAlone) {
  test::MakeDirectory(Path("src"));
  WriteBytes(Path("src/a.bin"), NoiseBytes(30000, 2));
  WriteBytes(Path("src/b.bin"), NoiseBytes(30000, 3));
  ASSERT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), 0);
  test::MakeDirectory(Path("out"));
  WriteBytes(Path("out/mine.txt"), "the user's own file");
  ui.Clear();
  {
    ProgressHook hook(ui, 3, [&] { BreakReads(Path("SET.VXC"), Path("")); });
    EXPECT_EQ(UnZip(Path("SET"), Path("out"), 1), -2);
  }
  EXPECT_EQ(test::ListNames(Path("out")), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(ReadBytes(Path("out/mine.txt")), "the user's own file");
}

TEST_F(FaultRead, ASourceThatFailsToReadIsNoCompleteBackup) {
  WriteBytes(Path("src.bin"), NoiseBytes(60000, 4));
  {
    ProgressHook hook(ui, 2, [&] { BreakReads(Path("src.bin"), Path("")); });
    EXPECT_EQ(Zip(Path("src.bin"), Path("SET"), 1440, 0), -1);
  }
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{test::Notice("要备份文件不存在!")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
}

// A source that changes size while it is read gives no set: its headers
// would promise the listed size and its records hold another. A source
// removed while open is still read whole, and comes back.
TEST_F(FaultRead, ASourceThatChangesSizeWhileReadIsNoBackup) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    int result;
  };
  const Case cases[] = {
      {"cut to 5000 bytes after the first chunk",
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 5000), 0); }, -1},
      {"grown by 3000 bytes after the first chunk",
       [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         ASSERT_EQ(std::fwrite(std::string(3000, 'g').data(), 1, 3000, f), 3000u);
         ASSERT_EQ(std::fclose(f), 0);
       },
       -1},
      {"removed after the first chunk (the open file is still read)",
       [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = NoiseBytes(20000, 5);
    const std::string set = Path("SET" + std::to_string(++n));
    WriteBytes(Path("src.bin"), data);
    ui.Clear();
    {
      ProgressHook hook(ui, 2, [&] { c.change(Path("src.bin")); });
      EXPECT_EQ(Zip(Path("src.bin"), set, 1440, 2), c.result);
    }
    EXPECT_EQ(ui.messages(), c.result == 0 ? std::vector<test::Shown>{}
                                           : std::vector<test::Shown>{test::Notice("要备份文件不存在!")});
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    if (c.result != 0) continue;
    ui.Clear();
    EXPECT_EQ(UnZip(set, Path("restored.bin"), 2), 0);
    EXPECT_EQ(ReadBytes(Path("restored.bin")), data);
  }
}

// Gathering: a name listed but gone when its turn comes, and a file that
// holds fewer bytes than listed, end the backup before any volume; an entry
// cut short would otherwise swallow the entries behind it.
TEST_F(FaultRead, GatheringRefusesFilesThatCannotBeCopiedAsListed) {
  struct Case {
    const char* what;
    std::string linkTo;
  };
  std::vector<Case> cases = {{"a name that leads nowhere", Path("gone")}};
  const char* attribute = "/sys/devices/system/cpu/online";
  if (PathExists(attribute)) cases.push_back({"a file listed with more bytes than it holds", attribute});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("src"));
    test::MakeDirectory(Path("src"));
    WriteBytes(Path("src/a.txt"), "an ordinary file");
    ASSERT_EQ(symlink(c.linkTo.c_str(), Path("src/changing").c_str()), 0);
    ui.Clear();
    EXPECT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), -11);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(ui.opens(), 0);
    EXPECT_FALSE(PathExists(Path("SET.VXC")));
    EXPECT_EQ(ReadBytes(Path("src/a.txt")), "an ordinary file");
  }
  if (cases.size() == 1) std::printf("note: %s is missing; the shrunk-file case was not run\n", attribute);
}

// A DOS volume whose data cannot be read: a link to /proc/self/mem opens
// and seeks, and then every read fails with EIO.
TEST_F(FaultRead, DosVolumesThatFailToRead) {
  dosfixture::DosSet set;
  set.Member("YE199812.LIB", dosfixture::Bytes(3000, 1)).Member("YES.LIB", dosfixture::Bytes(2000, 2));
  struct Case {
    const char* what;
    int brokenVolume;
    int result;
  };
  const Case cases[] = {
      {"volume 1: its head cannot be read", 1, -4},
      {"volume 2: its data cannot be read", 2, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("dos"));
    std::filesystem::remove_all(Path("tmp"));
    test::MakeDirectory(Path("dos"));
    test::MakeDirectory(Path("tmp"));
    const std::vector<std::string> volumes = dosfixture::WriteVolumes(Path("dos/LEDG199812"), set, {2500});
    const std::string broken = volumes[static_cast<size_t>(c.brokenVolume - 1)];
    std::filesystem::remove(broken);
    ASSERT_EQ(symlink("/proc/self/mem", broken.c_str()), 0);
    EXPECT_EQ(ZwDosToWin({BoundEvents()}, Path("dos/LEDG199812").c_str()), c.result);
    EXPECT_FALSE(PathExists(Path("tmp/YE199812.TMP"))) << "no member from a set that could not be read";
  }
}

}  // namespace
}  // namespace vamor

#endif  // __linux__
