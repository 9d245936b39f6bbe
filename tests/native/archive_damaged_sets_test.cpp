// The damaged reference sets of tests/data (see make-sets there) restored as
// a person restores them: every one fails with its code and its message,
// and the target directory keeps every byte of its files; the sound set
// restores exactly. Single-file sets damaged the same way fail too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ErrorBox;
using test::ReadBytes;
using test::Shown;

using Files = std::map<std::string, std::string>;

// The reference sets' folder (a POSIX path; under Wine it lies on drive Z:).
std::string DataDir() {
  const char* dir = std::getenv("VAMOR_TEST_DATA");
  if (!dir) return "";
#ifdef _WIN32
  if (dir[0] == '/') return std::string("Z:") + dir;
#endif
  return dir;
}

class ReferenceSets : public test::ArchiveTest {
 protected:
  void SetUp() override {
    if (DataDir().empty()) GTEST_SKIP() << "VAMOR_TEST_DATA is not set";
  }
  // Copies the volumes of set NAME into the sandbox; returns their base.
  std::string CopySet(const std::string& name) {
    const std::string base = Path(name);
    int copied = 0;
    for (const std::string& volume : test::VolumeNames(Join(DataDir(), name), 8)) {
      const auto bytes = ReadBytes(volume);
      if (!bytes) continue;  // a set may lack a volume on purpose
      test::WriteBytes(Path(volume.substr(volume.size() - name.size() - 4)), *bytes);
      ++copied;
    }
    EXPECT_GT(copied, 0) << name << " not found in " << DataDir();
    return base;
  }
  Files ReadTree(const std::string& dir) {
    Files files;
    for (const std::string& entry : test::ListNames(dir)) files[entry] = ReadBytes(Join(dir, entry)).value_or("<dir>");
    return files;
  }
};

// The four files of the ledger sets, as make-sets writes them.
Files LedgerNames(const Files& restored) {
  Files sizes;
  for (const auto& [name, bytes] : restored) sizes[name] = std::to_string(bytes.size());
  return sizes;
}

TEST_F(ReferenceSets, ADirectoryRestoreOfADamagedSetFailsAndLeavesTheTargetAsItWas) {
  const std::vector<Shown> badFormat = {ErrorBox("文件格式不对！")};
  const struct {
    const char* set;
    int result;
    std::vector<Shown> messages;
  } cases[] = {
      {"ledger_swapped_vols", -2, badFormat},     // volume 2 says 3
      {"ledger_repeated_vol", -2, badFormat},     // volume 3 says 2
      {"ledger_foreign_vol", -2, badFormat},      // volume 2 of a set of another size
      {"ledger_wrong_number", -2, badFormat},     // volume 3 says 7
      {"ledger_total_mismatch", -2, badFormat},   // the stream is 100 bytes short of its headers
      {"ledger_cut_at_record", -2, badFormat},    // the last volume lost its record
      {"ledger_cut_record", -2, badFormat},       // the last volume cut inside its record
      {"ledger_missing_vol3", -1, {ErrorBox("要恢复的文件不存在！")}},
      {"single_file", -2, badFormat},             // no bundle in the stream
      {"ledger_negative_size", -2, badFormat},    // the second entry's FileSize is -1
      {"ledger_overlong_size", -2, badFormat},    // the first entry runs past the end
      {"ledger_bundle_cut", -2, badFormat},       // the last entry runs past the end
  };
  const Files before = {{"mine.txt", "the user's own file"}, {"余额.DAT", "an older copy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const std::string base = CopySet(c.set);
    const std::string target = Path(std::string("target-") + c.set);
    test::MakeDirectory(target);
    for (const auto& [name, bytes] : before) test::WriteBytes(Join(target, name), bytes);
    ui.Clear();
    EXPECT_EQ(UnZip(base, target, 1), c.result);
    EXPECT_EQ(ui.messages(), c.messages);
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_EQ(ReadTree(target), before) << "the target directory was touched";
  }
}

TEST_F(ReferenceSets, TheSoundSetRestoresItsFourFiles) {
  const std::string target = Path("target");
  test::MakeDirectory(target);
  test::WriteBytes(Join(target, "mine.txt"), "the user's own file");
  EXPECT_EQ(UnZip(CopySet("ledger_sound"), target, 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ui.percents().back(), 100);
  EXPECT_EQ(LedgerNames(ReadTree(target)),
            (Files{{"LOGO.BIN", "2500"}, {"余额.DAT", "3010"}, {"凭证.DBF", "9030"}, {"说明.TXT", "600"}}));
  EXPECT_FALSE(test::PathExists(sandbox.BundlePath())) << "a bundle unpacked whole is deleted";
}

TEST_F(ReferenceSets, AFailedDirectoryRestoreLeavesTheBundleInPlace) {
  test::MakeDirectory(Path("target"));
  EXPECT_EQ(UnZip(CopySet("ledger_negative_size"), Path("target"), 1), -2);
  const auto bundle = ReadBytes(sandbox.BundlePath());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->size(), 15476u) << "the stream read whole, for a second try elsewhere";
}

TEST_F(ReferenceSets, ASingleFileRestoreOfADamagedSetFails) {
  const struct {
    const char* set;
    bool targetCreated;  // the first volume was right: the target holds what was restored
    size_t restored;
  } cases[] = {
      {"single_file_swapped", false, 0},        // volume 1 says 2
      {"single_file_cut_at_record", true, 4096},  // the second volume lost its record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const std::string target = Path(std::string("restored-") + c.set);
    ui.Clear();
    EXPECT_EQ(UnZip(CopySet(c.set), target, 2), -2);
    EXPECT_EQ(ui.messages(), (std::vector<Shown>{ErrorBox("文件格式不对！")}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    const auto bytes = ReadBytes(target);
    EXPECT_EQ(bytes.has_value(), c.targetCreated);
    if (bytes) {
      EXPECT_EQ(bytes->size(), c.restored);
    }
  }
}

TEST_F(ReferenceSets, VolumesPutBackInOrderRestoreAfterTheWrongOneWasRefused) {
  // The swapped set's volumes 2 and 3 exchanged again: the set as written.
  const std::string base = CopySet("ledger_swapped_vols");
  ASSERT_EQ(UnZip(base, Path("target"), 1), -2);
  ASSERT_EQ(std::rename((base + ".001").c_str(), (base + ".tmp").c_str()), 0);
  ASSERT_EQ(std::rename((base + ".002").c_str(), (base + ".001").c_str()), 0);
  ASSERT_EQ(std::rename((base + ".tmp").c_str(), (base + ".002").c_str()), 0);
  ui.Clear();
  EXPECT_EQ(UnZip(base, Path("target"), 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ReadTree(Path("target")).size(), 4u);
}

}  // namespace
}  // namespace vamor
