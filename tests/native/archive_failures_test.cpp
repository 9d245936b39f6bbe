// Failures that the backup pair reports instead of passing over: targets
// that cannot be created, records that are not in the format, disks that
// fill up (/dev/full), sources that cannot be read, and files that change
// size between the listing and the copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/bundle_gather.h"
#include "platform/fs.h"
#include "tests/native/support_archive_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vamor {
namespace {

using test::ArchiveTest;
using test::ErrorBox;
using test::Notice;
using test::ReadBytes;
using test::Shown;

// /dev/full can be opened like a file but fails writes with ENOSPC, which stages a full disk
// without filling one. Tests that need it skip when this is false.
bool HaveDevFull() {
#ifdef _WIN32
  return false;
#else
  return test::PathExists("/dev/full");
#endif
}

// A link at path to target; false where links cannot be made.
bool Link(const std::string& target, const std::string& path) {
#ifdef _WIN32
  (void)target;
  (void)path;
  return false;
#else
  return symlink(target.c_str(), path.c_str()) == 0;
#endif
}

// Changes the variable for the whole process, so it holds for all later calls until it is set
// again.
void SetTempVariable(const std::string& value) {
#ifdef _WIN32
  _putenv_s("TMP", value.c_str());
#else
  setenv("TMPDIR", value.c_str(), 1);
#endif
}

// Each test starts from a sound set.VXC of one volume and three records, and then spoils either
// the target or the volume.
class RestoreFailures : public ArchiveTest {
 protected:
  std::string m_data;
  int32_t m_firstLength = 0;
  void SetUp() override {
    // 12000 bytes make blocks of 4096, 4096 and 3808.
    m_data = test::NoiseBytes(12000, 21);  // three records in one volume
    test::WriteBytes(Path("src"), m_data);
    ASSERT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
    const test::VolumeLayout layout = test::ReadVolumeLayout(Path("set.VXC"));
    ASSERT_EQ(layout.recordLengths.size(), 3u);
    // The compressed length depends on the data, so it is read back from the volume and not
    // assumed.
    m_firstLength = layout.recordLengths[0];
    // Drops what the backup showed, so the tests see the restore alone.
    ui.Clear();
  }
  // Offset of the second record's Length: the 12-byte volume header, the first record's 4-byte
  // Length, then its data. With a first length of 4100 this gives 4116.
  long SecondRecord() const { return 12 + 4 + m_firstLength; }
};

TEST_F(RestoreFailures, ATargetFileThatCannotBeCreatedExpandsNothing) {
  EXPECT_EQ(UnZip(Path("set"), Join(Path("missing-dir"), "out"), 2), -5);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("无法生成文件！")}));
  // The progress starts at 0 and gets no further, which shows that no block was expanded.
  EXPECT_EQ(ui.percents(), (std::vector<int>{0}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
}

// A restore in mode 1 first writes a bundle to the temporary directory. If that fails, for either
// reason, the result is -5 and the target folder is not touched.
TEST_F(RestoreFailures, ABundleThatCannotBeCreatedLeavesTheTargetDirectoryAlone) {
  const struct {
    const char* why;
    std::string temp;
  } cases[] = {
      {"temporary directory missing", Path("no-such-dir")},
      {"temporary directory too long for its buffer", Path(std::string(120, 'd'))},
  };
  test::MakeDirectory(Path("target"));
  // The folder is given a file so that both a removal and an addition would show in the listing
  // below.
  test::WriteBytes(Join(Path("target"), "keep"), "untouched");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetTempVariable(c.temp);
    ui.Clear();
    EXPECT_EQ(UnZip(Path("set"), Path("target"), 1), -5);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("无法生成文件！")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_EQ(test::ListNames(Path("target")), (std::vector<std::string>{"keep"}));
  }
}

TEST_F(RestoreFailures, RecordsNotInTheFormatAreNotExpanded) {
  // The sound bytes are kept and written back before each case, so that one case's damage does not
  // reach the next.
  const std::string volume = *ReadBytes(Path("set.VXC"));
  const struct {
    const char* why;
    // Lengths 0, -1 and 4163 are outside the allowed range, which ends at 4162. Lengths 1 and 2
    // are inside it, so those cases must fail on the data itself when it is expanded.
    int32_t length;   // written over the second record's Length
    size_t cutAfter;  // 0: the volume is not cut
    std::string data;  // written after that Length when not empty
  } cases[] = {
      {"length 0", 0, 0, ""},
      {"negative length", -1, 0, ""},
      {"longer than the block buffer", 4163, 0, ""},
      {"data cut short", m_firstLength, 0, ""},  // the cut is made below
      {"copy from bytes not yet produced", 2, 0, std::string("\x9F\xFF", 2)},
      {"a stream that produces nothing", 1, 0, std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteBytes(Path("set.VXC"), volume);
    test::PatchLe32(Path("set.VXC"), SecondRecord(), c.length);
    // The case is picked by its text, so this string and the one in the table must stay the same.
    // The cut leaves the second record's Length and 100 bytes of its data.
    if (std::string(c.why) == "data cut short") {
      test::Truncate(Path("set.VXC"), static_cast<size_t>(SecondRecord()) + 4 + 100);
    }
    if (!c.data.empty()) {
      std::string patched = *ReadBytes(Path("set.VXC"));
      // Replaces as many bytes as it writes, so the volume keeps its size and the third record its
      // place.
      patched.replace(static_cast<size_t>(SecondRecord()) + 4, c.data.size(), c.data);
      test::WriteBytes(Path("set.VXC"), patched);
    }
    ui.Clear();
    EXPECT_EQ(UnZip(Path("set"), Path("out"), 2), -2);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("文件格式不对！")}));
    // The first record is expanded and reported: 4096 of 12000 bytes is 34 percent. The second
    // fails, so no further figure follows.
    EXPECT_EQ(ui.percents(), (std::vector<int>{0, 34}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    // The block already written stays: a failed restore leaves a partial file behind, and callers
    // must go by the result, not by the file's presence.
    EXPECT_EQ(ReadBytes(Path("out")), m_data.substr(0, 4096));
  }
}

// 100 bytes wait in the stream's buffer and are lost only at the close, so the result of closing
// must be checked as well as that of writing.
TEST_F(RestoreFailures, ARestoreThatDoesNotReachTheDiskIsNoSuccess) {
  if (!HaveDevFull()) GTEST_SKIP() << "needs /dev/full";
  const struct {
    const char* why;
    size_t size;
  } cases[] = {
      {"the last bytes are lost when the file is closed", 100},
      {"a block cannot be written", 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteBytes(Path("small"), test::NoiseBytes(c.size, 3));
    // The size is part of the set's name, so the second backup does not meet the first one's
    // volume.
    ASSERT_EQ(Zip(Path("small"), Path("s" + std::to_string(c.size)), 1440, 0), 0);
    ui.Clear();
    EXPECT_EQ(UnZip(Path("s" + std::to_string(c.size)), "/dev/full", 2), -3);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("磁盘空间不够！")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
  }
}

class BackupFailures : public ArchiveTest {};

// The failure can show at a record's write, at the close of the last volume, or when a full volume
// is finished before the next one. All three must give -3 and the same box.
TEST_F(BackupFailures, AVolumeThatDoesNotReachTheDiskIsNoSuccess) {
  if (!HaveDevFull()) GTEST_SKIP() << "needs /dev/full";
  const struct {
    const char* why;
    std::string data;
    int volumeSize;
  } cases[] = {
      {"the last volume is lost when it is closed", "a hundred bytes or so", 1440},
      {"a record cannot be written", test::NoiseBytes(100000, 4), 1440},
      {"a full volume cannot be written out", std::string(8000, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string src = Path("src");
    test::MakeDirectory(src);
    test::WriteBytes(Join(src, "f"), c.data);
    // A symbolic link cannot be made over an existing name, so the previous case's link goes
    // first. This removes the link, not the device behind it.
    std::remove(Path("full.VXC").c_str());
    ASSERT_TRUE(Link("/dev/full", Path("full.VXC")));
    ui.Clear();
    EXPECT_EQ(Zip(src, Path("full"), c.volumeSize, 1), -3);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("磁盘空间不够!")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    // The backup must stop at the volume that failed and not go on to the next.
    EXPECT_FALSE(test::PathExists(Path("full.001")));
    EXPECT_TRUE(test::PathExists(sandbox.BundlePath())) << "a failed backup leaves the bundle";
  }
}

TEST_F(BackupFailures, SourcesThatCannotBeOpenedOrRead) {
  test::MakeDirectory(Path("a-directory"));
  struct Case {
    const char* why;
    std::string source;
    int opens;  // the progress window is shown only when the source opened
  };
  std::vector<Case> cases = {
      {"missing", Path("missing"), 0},
      {"a directory in single-file mode", Path("a-directory"), 0},
  };
#ifndef _WIN32
  // Opens, and every read fails.
  if (test::PathExists("/proc/self/mem")) cases.push_back({"unreadable", "/proc/self/mem", 1});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ui.Clear();
    // A source that opens but cannot be read is reported just like one that is absent, with -1 and
    // the same box. The window count is what tells them apart.
    EXPECT_EQ(Zip(c.source, Path("set"), 1440, 0), -1);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{Notice("要备份文件不存在!")}));
    EXPECT_EQ(ui.opens(), c.opens);
    // Where the window was opened, it must be closed again on the failure path.
    EXPECT_EQ(ui.closes(), c.opens);
  }
}

TEST_F(BackupFailures, AVolumeThatCannotBeCreated) {
  // 8000 bytes of noise do not fit in one volume of size 0, so the second backup below does reach
  // volume 2.
  test::WriteBytes(Path("src"), test::NoiseBytes(8000, 5));
  EXPECT_EQ(Zip(Path("src"), Join(Path("missing-dir"), "set"), 1440, 0), -2);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{Notice("无法生成文件!")}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());

  // The second volume's name is taken by a directory.
  test::MakeDirectory(Path("set.001"));
  ui.Clear();
  ui.Answer(kIdYes);
  EXPECT_EQ(Zip(Path("src"), Path("set"), 0, 0), -2);
  // The result is again -2, but the text is not the one for volume 1.
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{test::Question("该文件已存在，是否覆盖?"),
                                               Notice("磁盘出现问题!")}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
}

// In these tests a folder is backed up in mode 1, which gathers it into a bundle before any volume
// is written. A failure in that step gives -10, -11 or -12, and the backups that meet one show no
// box and no progress window.
class GatherFailures : public ArchiveTest {
 protected:
  std::string Source() { return Path("src"); }
  void SetUp() override { test::MakeDirectory(Source()); }
};

#ifndef _WIN32
// A sysfs file is listed with 4096 bytes and holds a few.
std::string ShrinkingFile() {
  // The first path that exists is taken. If there is none, the empty result makes the caller skip.
  for (const char* path : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling", "/sys/class/mem/null/dev"}) {
    if (test::PathExists(path)) return path;
  }
  return {};
}
#endif

TEST_F(GatherFailures, AFileShorterThanListedFailsTheBackup) {
#ifdef _WIN32
  GTEST_SKIP() << "needs sysfs";
#else
  const std::string shrinking = ShrinkingFile();
  if (shrinking.empty()) GTEST_SKIP() << "no sysfs file found";
  test::WriteBytes(Join(Source(), "f"), "plain");
  ASSERT_TRUE(Link(shrinking, Join(Source(), "sys")));
  // The copy ends before the listed size is reached. The backup is given up with -11, not padded
  // or shortened.
  EXPECT_EQ(Zip(Source(), Path("set"), 1440, 1), -11);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ui.opens(), 0);
  EXPECT_FALSE(test::PathExists(Path("set.VXC")));
#endif
}

TEST_F(GatherFailures, AFileLongerThanListedGivesItsListedSize) {
#ifdef _WIN32
  GTEST_SKIP() << "needs procfs";
#else
  if (!test::PathExists("/proc/self/status")) GTEST_SKIP() << "no procfs";
  // Listed with 0 bytes, and it has many; the entries behind it must survive.
  test::WriteBytes(Join(Source(), "a"), "first file");
  ASSERT_TRUE(Link("/proc/self/status", Join(Source(), "proc")));
  // The folder may be listed in any order, so there is a file on either side of the link by name
  // and both are checked.
  test::WriteBytes(Join(Source(), "z"), "last file");
  ASSERT_EQ(Zip(Source(), Path("set"), 1440, 1), 0);
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(test::ListNames(Path("out")), (std::vector<std::string>{"a", "proc", "z"}));
  EXPECT_EQ(ReadBytes(Join(Path("out"), "a")), "first file");
  // The copy is bound by the listed size of 0, so the entry comes back empty although the file had
  // bytes to read.
  EXPECT_EQ(ReadBytes(Join(Path("out"), "proc")), "");
  EXPECT_EQ(ReadBytes(Join(Path("out"), "z")), "last file");
#endif
}

// A FileSize of 2 GiB or more reads negative, and cut to 32 bits a file of
// 4 GiB and 10 bytes would pass for one of 10: either fails the gathering
// before any volume. The files are sparse: nothing of them is read.
TEST_F(GatherFailures, AFileOf2GiBOrMoreFailsBeforeAnyVolume) {
  const struct {
    const char* why;
    // 0x80000000 is 2147483648, one more than a signed 32-bit field can hold. 0x10000000A loses
    // its top bit when cut to 32 bits and leaves 0xA, which is 10.
    std::uintmax_t size;
  } cases[] = {
      {"2 GiB", 0x80000000u},
      {"4 GiB and 10 bytes", 0x10000000Au},
  };
  test::WriteBytes(Join(Source(), "a.txt"), "an ordinary file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteBytes(Join(Source(), "big"), "");
    std::error_code error;
    // The file was just emptied, so the new length is all hole and takes up next to no disk space.
    std::filesystem::resize_file(Join(Source(), "big"), c.size, error);
    if (error) GTEST_SKIP() << "no sparse file of that size here: " << error.message();
    ui.Clear();
    EXPECT_EQ(Zip(Source(), Path("set"), 1440, 1), -11);
    EXPECT_EQ(ui.messages(), None());
    EXPECT_EQ(ui.opens(), 0);
    EXPECT_FALSE(test::PathExists(Path("set.VXC")));
  }
  std::remove(Join(Source(), "big").c_str());
}

TEST_F(GatherFailures, FilesThatCannotBeOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a dangling link";
#else
  ASSERT_TRUE(Link(Path("nowhere"), Join(Source(), "dangling")));
  // The folder's listing still has the link's name, but opening it fails. The whole backup ends
  // with -11; the entry is not skipped.
  EXPECT_EQ(Zip(Source(), Path("set"), 1440, 1), -11);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ui.opens(), 0);
#endif
}

TEST_F(GatherFailures, ABundleOnAFullDiskFailsEvenWithEntryHeadersOnly) {
  if (!HaveDevFull()) GTEST_SKIP() << "needs /dev/full";
  // Empty files only: nothing but entry headers reaches the bundle.
  for (int i = 0; i < 100; ++i) test::WriteBytes(Join(Source(), "empty" + std::to_string(i)), "");
  // Calls the gathering directly, with the device opened afresh as its output. If the device
  // cannot be opened, the result is 1, which cannot pass for the -12 expected.
  auto gatherToFullDisk = [&] {
    const platform::File full(platform::OpenTempWrite("/dev/full"));
    uint32_t size = 0;
    return full ? GatherBundle(Source().c_str(), full.get(), &size, test::TestStorage().backup.copyBuffer) : 1;
  };
  EXPECT_EQ(gatherToFullDisk(), -12);
  test::WriteBytes(Join(Source(), "data"), test::NoiseBytes(20000, 1));
  // The same code is due when file contents are what fails to reach the disk.
  EXPECT_EQ(gatherToFullDisk(), -12);
}

TEST_F(GatherFailures, ABundleThatCannotBeCreated) {
  test::WriteBytes(Join(Source(), "f"), "x");
  SetTempVariable(Path("no-such-dir"));
  // A missing temporary directory and one too long for the buffer give the same -10.
  EXPECT_EQ(Zip(Source(), Path("set"), 1440, 1), -10);
  SetTempVariable(Path(std::string(120, 'd')));  // does not fit the buffer
  EXPECT_EQ(Zip(Source(), Path("set"), 1440, 1), -10);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ui.opens(), 0);
  EXPECT_FALSE(test::PathExists(Path("set.VXC")));
}

}  // namespace
}  // namespace vamor
