// The backup pair where the ordinary road meets a failure that it must not
// pass over as the end of its input.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/bundle_unpack.h"
#include "tests/native/support_archive_fixture.h"
#include "tests/native/support_open_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vamor {
namespace {

using test::ArchiveTest;

class UnpackingReads : public ArchiveTest {};

TEST_F(UnpackingReads, ABundleWhoseReadFailsIsNoEmptyBundle) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file that opens and cannot be read";
#else
  if (!test::PathExists("/proc/self/mem")) GTEST_SKIP() << "no procfs";
  test::WriteBytes(Path("empty"), "");
  const struct {
    const char* what;
    std::string bundle;
    int result;
  } cases[] = {
      {"an empty bundle ends at once", Path("empty"), 0},
      // Opens, and its first read fails (nothing is mapped at offset 0).
      {"a bundle whose first read fails", "/proc/self/mem", -13},
  };
  // As the directory restore hands on the bundle it expanded: open, and
  // walked whole (nothing of the bundle that fails to read can be walked,
  // so the unpacking is asked directly).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* bundle = std::fopen(c.bundle.c_str(), "rb");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(UnpackOpenBundle(Path("target").c_str(), bundle, test::TestStorage().restore.copyBuffer), c.result);
    std::fclose(bundle);
    EXPECT_TRUE(test::PathExists(Path("target")));
  }
  EXPECT_EQ(ui.messages(), None());
#endif
}

class FullVolumes : public ArchiveTest {};

TEST_F(FullVolumes, AMoreVolumesFieldThatCannotBeRewrittenIsMinus1WithoutAMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a named pipe as the first volume";
#else
  // A pipe takes the first record but cannot be moved back to offset 0.
  const std::string data = test::NoiseBytes(8000, 12);  // two records
  test::WriteBytes(Path("src"), data);
  test::MakeDirectory(Path("dir"));
  test::WriteBytes(Join(Path("dir"), "f"), data);  // a bundle of 8084 bytes
  ASSERT_EQ(mkfifo(Path("set.VXC").c_str(), 0600), 0);
  const struct {
    const char* source;
    int mode;
    std::vector<test::Shown> messages;
    std::vector<int> percents;
  } cases[] = {
      {"src", 0, {test::Question("该文件已存在，是否覆盖?")}, {0, 51, 100}},
      {"dir", 1, {}, {0, 50, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ui.Clear();
    if (c.mode == 0) ui.Answer(kIdYes);
    EXPECT_EQ(Zip(Path(c.source), Path("set"), 0, c.mode), -1);
    EXPECT_EQ(ui.messages(), c.messages);
    EXPECT_EQ(ui.percents(), c.percents);
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_FALSE(test::PathExists(Path("set.001"))) << "no second volume is begun";
  }
#endif
}

class Capacities : public ArchiveTest {};

// The capacity is held within 0 to INT32_MAX bytes: a negative one would
// close volume 1 before its first record (leaving it a lone MoreVolumes
// field), and one past the range would wrap.
TEST_F(Capacities, AreHeldWithinTheRangeOfTheirCount) {
  const std::string data = test::NoiseBytes(12000, 13);  // three records
  test::WriteBytes(Path("src"), data);
  const struct {
    int volumeSize;
    size_t volumes;
  } cases[] = {
      {-1, 3}, {INT_MIN, 3}, {0, 3}, {2147483, 1}, {2147484, 1}, {INT_MAX, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volumeSize);
    const std::string set = Path("set" + std::to_string(c.volumes) + std::to_string(c.volumeSize));
    ui.Clear();
    ASSERT_EQ(Zip(Path("src"), set, c.volumeSize, 0), 0);
    const std::vector<test::VolumeLayout> volumes = Volumes(set);
    ASSERT_EQ(volumes.size(), c.volumes);
    for (size_t i = 0; i < volumes.size(); ++i) {
      EXPECT_TRUE(volumes[i].headerComplete && volumes[i].recordsComplete) << i;
      EXPECT_EQ(volumes[i].moreVolumes, i + 1 < volumes.size() ? 1 : 0) << i;
    }
    ASSERT_EQ(UnZip(set, Path("out"), 2), 0);
    EXPECT_EQ(test::ReadBytes(Path("out")), data);
  }
}


class DiskPrompts : public ArchiveTest {
 protected:
  void SetUp() override {
#ifndef __linux__
    GTEST_SKIP() << "reads the open files from /proc and names a directory like a drive";
#else
    m_oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(Path());
#endif
  }
  void TearDown() override {
    if (!m_oldCwd.empty()) std::filesystem::current_path(m_oldCwd);
  }

 private:
  std::filesystem::path m_oldCwd;
};

// A disk is changed while its prompt is up: no volume may be open then. The
// writer keeps only its source open, the reader only its target, and the
// reader's first prompt comes before anything is opened or shown.
TEST_F(DiskPrompts, NoVolumeIsOpenWhileTheUserChangesTheDisk) {
#ifdef __linux__
  test::MakeDirectory(Path("a:"));
  const std::string data = test::NoiseBytes(8000, 14);  // two records, two volumes at capacity 0
  test::WriteBytes(Path("src"), data);
  {
    test::OpenFilesAtEachMessage sink(ui, Path());
    ASSERT_EQ(Zip(Path("src"), "a:/set", 0, 0), 0);
    EXPECT_EQ(sink.open, (std::vector<std::set<std::string>>{{"src"}, {"src"}}));
  }
  EXPECT_EQ(ui.trace(), (std::vector<std::string>{std::string("open ") + test::kLabel, "percent 0",
                                                  "message 请放入第1张软盘进行备份...", "percent 51", "percent 100",
                                                  "message 请放入第2张软盘进行备份...", "close"}));
  ui.Clear();
  {
    test::OpenFilesAtEachMessage sink(ui, Path());
    ASSERT_EQ(UnZip("a:/set", Path("out"), 2), 0);
    EXPECT_EQ(sink.open, (std::vector<std::set<std::string>>{{}, {"out"}}));
  }
  EXPECT_EQ(ui.trace(), (std::vector<std::string>{"message 请放入第1张备份软盘...", std::string("open ") + test::kLabel,
                                                  "percent 0", "percent 51", "message 请放入第2张软盘进行恢复...",
                                                  "percent 100", "close"}));
  EXPECT_EQ(test::ReadBytes(Path("out")), data);
#endif
}

}  // namespace
}  // namespace vamor
