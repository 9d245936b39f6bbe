// What the backup pair asks and tells: disk prompts on the floppy drive,
// overwrite questions, and the reader's complaints about missing or cut
// volumes, each with its exact text, caption and style, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ArchiveTest;
using test::ErrorBox;
using test::Notice;
using test::Question;
using test::ReadBytes;
using test::Shown;

// Runs real backups and restores in a sandbox and compares the result code, the recorded messages
// and the bytes left on disk. The floppy tests change into the sandbox so that a relative path
// such as a:/set lands in a plain directory, and TearDown changes back. The overwrite tests give
// ui an answer before the call that will ask. The damage tests share one sound set built in SetUp
// and spoil a part of it each. The ui object gathers across calls, so ui.Clear() separates a
// backup's messages from those of the restore after it.
class FloppyPrompts : public ArchiveTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a directory named like a drive is a POSIX trick";
#else
    m_oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(Path());
#endif
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. There m_oldCwd is still empty, and there is no
    // directory to go back to.
    if (!m_oldCwd.empty()) std::filesystem::current_path(m_oldCwd);
  }

 private:
  std::filesystem::path m_oldCwd;
};

TEST_F(FloppyPrompts, EveryDiskIsAskedForOnDriveA) {
  // Relative to the sandbox, "a:" and "A:" are plain directories.
  for (const std::string drive : {"a:", "A:"}) {
    SCOPED_TRACE(drive);
    test::MakeDirectory(Path(drive));
    const std::string data = test::NoiseBytes(8000, 3);  // two records
    test::WriteBytes(Path("src"), data);
    ui.Clear();
    // A volume size of 0 closes a volume as soon as another chunk follows its first record. The
    // 8000 bytes are read as 4096 and 3904, so there are two volumes and two prompts.
    ASSERT_EQ(Zip(Path("src"), drive + "/set", 0, 0), 0);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{Notice("请放入第1张软盘进行备份..."),
                                                 Notice("请放入第2张软盘进行备份...")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_TRUE(test::PathExists(Path(drive + "/set.001")));

    ui.Clear();
    ASSERT_EQ(UnZip(drive + "/set", Path("out"), 2), 0);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{Notice("请放入第1张备份软盘..."),
                                                 Notice("请放入第2张软盘进行恢复...")}));
    EXPECT_EQ(ReadBytes(Path("out")), data);
  }
}

TEST_F(FloppyPrompts, ThePromptForAVolumeComesAfterTheVolumeBeforeIsClosed) {
  test::MakeDirectory(Path("a:"));
  // The first chunk ends at 4096 of 8000 bytes, which is 51.2 and shows as 51. The second ends the
  // input and shows 100 before its disk is asked for.
  test::WriteBytes(Path("src"), test::NoiseBytes(8000, 4));
  ASSERT_EQ(Zip(Path("src"), "a:/set", 0, 0), 0);
  // The second prompt follows the percentage of the chunk that begins volume 2.
  EXPECT_EQ(ui.trace(), (std::vector<std::string>{
                            std::string("open ") + test::kLabel, "percent 0",
                            "message 请放入第1张软盘进行备份...", "percent 51",
                            "percent 100", "message 请放入第2张软盘进行备份...", "close"}));
}

TEST_F(FloppyPrompts, OtherDrivesGetNoPrompts) {
  test::MakeDirectory(Path("b:"));
  const std::string data = test::NoiseBytes(8000, 5);
  test::WriteBytes(Path("src"), data);
  ASSERT_EQ(Zip(Path("src"), "b:/set", 0, 0), 0);
  ASSERT_EQ(UnZip("b:/set", Path("out"), 2), 0);
  EXPECT_EQ(ui.messages(), None());
  // The second volume has to exist, or the empty message list would prove nothing about the prompt
  // between volumes.
  EXPECT_TRUE(test::PathExists(Path("b:/set.001")));
  EXPECT_EQ(ReadBytes(Path("out")), data);
}

class OverwriteQuestions : public ArchiveTest {
 protected:
  const std::string kBackupQuestion = "该文件已存在，是否覆盖?";
  const std::string kRestoreQuestion = "要恢复的文件已存在，是否覆盖?";
};

TEST_F(OverwriteQuestions, BackupAsksForTheFirstVolume) {
  test::WriteBytes(Path("src"), "new data");
  test::WriteBytes(Path("set.VXC"), "old volume");
  // The answer must be in place before Zip runs, since the question is put and answered inside the
  // call. No makes it return -4.
  ui.Answer(kIdNo);
  EXPECT_EQ(Zip(Path("src"), Path("set"), 1440, 0), -4);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{Question(kBackupQuestion.c_str())}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  // The old bytes survive only if the question comes before the file is opened for writing.
  EXPECT_EQ(ReadBytes(Path("set.VXC")), "old volume");

  ui.Clear();
  ui.Answer(kIdYes);
  EXPECT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{Question(kBackupQuestion.c_str())}));
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(ReadBytes(Path("out")), "new data");
}

TEST_F(OverwriteQuestions, BackupAsksForALaterVolume) {
  test::WriteBytes(Path("src"), test::NoiseBytes(8000, 6));
  test::WriteBytes(Path("set.001"), "old second volume");
  ui.Answer(kIdNo);
  // No set.VXC exists, so the first volume is written without a question. The second chunk then
  // needs set.001, which is there, and No ends the backup.
  EXPECT_EQ(Zip(Path("src"), Path("set"), 0, 0), -4);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{Question(kBackupQuestion.c_str())}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  EXPECT_EQ(ReadBytes(Path("set.001")), "old second volume");
  // Refusing the second volume does not undo the first. It stays on disk with its one record and
  // with moreVolumes at 1, although the backup gave -4.
  const test::VolumeLayout first = test::ReadVolumeLayout(Path("set.VXC"));
  EXPECT_EQ(first.moreVolumes, 1);
  EXPECT_EQ(first.recordLengths.size(), 1u);
}

TEST_F(OverwriteQuestions, DirectoryModeOverwritesWithoutAsking) {
  test::MakeDirectory(Path("src"));
  test::WriteBytes(Join(Path("src"), "f"), test::NoiseBytes(8000, 7));
  test::WriteBytes(Path("set.VXC"), "old");
  test::WriteBytes(Path("set.001"), "old");
  EXPECT_EQ(Zip(Path("src"), Path("set"), 0, 1), 0);
  EXPECT_EQ(ui.messages(), None());
  // The folder's single file makes a stream of 84 + 8000 = 8084 bytes, again two chunks. Both old
  // files are thus replaced, not just the first.
  EXPECT_EQ(Volumes(Path("set")).size(), 2u);
}

// Mode 1 restores into a folder and is not among the cases. The value -7 shows that the question
// hangs on mode 0 itself and not on a list of known modes.
TEST_F(OverwriteQuestions, RestoreAsksOnlyInMode0) {
  test::WriteBytes(Path("src"), "restored bytes");
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
  const struct {
    int mode;
    int answer;  // 0: no question expected
    int result;
    const char* target;
  } cases[] = {
      {0, kIdNo, -4, "existing contents"},
      {0, kIdYes, 0, "restored bytes"},
      {2, 0, 0, "restored bytes"},
      {-7, 0, 0, "restored bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.answer);
    // Written anew for each case, because the Yes case leaves the restored bytes in the target and
    // the next case must again start from an existing file.
    test::WriteBytes(Path("target"), "existing contents");
    ui.Clear();
    if (c.answer) ui.Answer(c.answer);
    EXPECT_EQ(UnZip(Path("set"), Path("target"), c.mode), c.result);
    EXPECT_EQ(ui.messages(), c.answer ? std::vector<Shown>{Question(kRestoreQuestion.c_str())} : None());
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_EQ(ReadBytes(Path("target")), c.target);
  }
}

class DamagedSets : public ArchiveTest {
 protected:
  std::string m_data;
  std::vector<std::string> m_names;
  void SetUp() override {
    // The chunks are 4096, 4096 and 3808 bytes. At a capacity of 5000 the first record of about
    // 4166 bytes leaves the volume open and the second passes the limit, so volume 1 carries 8192
    // bytes of the source and volume 2 the rest.
    m_data = test::NoiseBytes(12000, 10);  // three records, two volumes
    test::WriteBytes(Path("src"), m_data);
    ASSERT_EQ(Zip(Path("src"), Path("set"), 5, 0), 0);
    // One name more than the set has volumes, so that m_names[2] is the path a restore would look
    // for after the last one.
    m_names = test::VolumeNames(Path("set"), 3);
    ASSERT_TRUE(test::PathExists(m_names[1]));
    ASSERT_FALSE(test::PathExists(m_names[2]));
    // Drops the backup's own window and percentages. Without this the check that a restore opened
    // no window would count the backup's.
    ui.Clear();
  }
};

TEST_F(DamagedSets, AMissingFirstVolumeFailsBeforeTheWindow) {
  EXPECT_EQ(UnZip(Path("none"), Path("out"), 2), -1);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("要恢复的文件不存在！")}));
  EXPECT_EQ(ui.opens(), 0);
  EXPECT_FALSE(test::PathExists(Path("out")));
}

TEST_F(DamagedSets, AMissingLaterVolumeLeavesWhatWasRestored) {
  std::remove(m_names[1].c_str());
  EXPECT_EQ(UnZip(Path("set"), Path("out"), 2), -1);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("要恢复的文件不存在！")}));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  // Restored bytes go to the target as the volumes are read, and a later failure does not take
  // them back. The 8192 bytes are the two chunks of volume 1.
  EXPECT_EQ(ReadBytes(Path("out")), m_data.substr(0, 8192));
}

TEST_F(DamagedSets, AVolumeCutInsideItsHeaderIsNoVolume) {
  const struct {
    int volume;
    // The header is 12 bytes long, so 11 is the longest cut that still spoils it. A file of 0
    // bytes counts as a wrong format with -2, not as a missing volume with -1.
    size_t keep;
    size_t restored;
  } cases[] = {{0, 5, 0}, {0, 11, 0}, {1, 0, 8192}, {1, 8, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume * 100 + static_cast<int>(c.keep));
    const std::string& name = m_names[static_cast<size_t>(c.volume)];
    // Kept so that the volume can be put back at the end of the round. Each case then has exactly
    // one damaged volume.
    const std::string whole = *ReadBytes(name);
    test::Truncate(name, c.keep);
    test::WriteBytes(Path("out"), "before");
    ui.Clear();
    EXPECT_EQ(UnZip(Path("set"), Path("out"), 2), -2);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("文件格式不对！")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    // A first volume without a header leaves the target alone.
    EXPECT_EQ(ReadBytes(Path("out")), c.volume == 0 ? "before" : m_data.substr(0, c.restored));
    test::WriteBytes(name, whole);
  }
}

TEST_F(DamagedSets, ALastVolumeThatSaysMoreLooksForOneMore) {
  // Offset 0 holds moreVolumes. All 12000 bytes are already restored when the search for a third
  // volume fails, so the result is -1 beside a complete target.
  test::PatchLe32(m_names[1], 0, 1);
  EXPECT_EQ(UnZip(Path("set"), Path("out"), 2), -1);
  EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("要恢复的文件不存在！")}));
  EXPECT_EQ(ReadBytes(Path("out")), m_data);
}

}  // namespace
}  // namespace vamor
