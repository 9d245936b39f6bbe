// Unpacking the bundle: which names are written, what happens to the target
// directory's old contents, and bundles that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bundle_format.h"
#include "platform/fs.h"
#include "tests/native/support_archive_fixture.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace vamor {
namespace {

using test::ArchiveTest;
using test::ReadBytes;

std::string Le32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// One BundleEntry as the format lays it out.
std::string Entry(const std::string& name, const std::string& data, int32_t size = -1) {
  std::string field = name.substr(0, 80);
  field.resize(80, ' ');
  return Le32(size == -1 ? static_cast<int32_t>(data.size()) : size) + field + data;
}

class Unpacking : public ArchiveTest {
 protected:
  // Where the directory restore expands the bundle, and leaves it when the
  // unpacking fails.
  std::string Bundle() { return sandbox.BundlePath(); }
  std::string Target() { return Path("target"); }
  std::string In(const std::string& name) { return Join(Target(), name); }
  // The bundle through the whole road: its bytes backed up as a file into a
  // set of their own, the set restored in directory mode.
  int Restore(const std::string& bundle) {
    const std::string set = Path("set" + std::to_string(++m_sets));
    test::WriteBytes(Path("crafted"), bundle);
    EXPECT_EQ(Zip(Path("crafted"), set, 1440, 0), 0);
    return UnZip(set, Target(), 1);
  }

 private:
  int m_sets = 0;
};

TEST_F(Unpacking, NamesThatAreNoPlainFileArePassedOver) {
  const std::string bundle = Entry("", "blank name") + Entry(".", "dot") + Entry("..", "dotdot") +
                             Entry("x/y", "slash") + Entry("a\\b", "backslash") + Entry("c:d", "colon") +
                             Entry("  \t", "white space only") + Entry("乗数", "GBK, second byte 0x5C") +
                             Entry("ok", "kept") + Entry(std::string("cut\0after", 9), "cut at the NUL");
  test::WriteBytes(Path("crafted"), bundle);
  // Through the whole road: the crafted bundle backed up as a file, then
  // restored in directory mode.
  ASSERT_EQ(Zip(Path("crafted"), Path("set"), 1440, 0), 0);
  const std::vector<std::string> before = test::ListNames(Path());
  ASSERT_EQ(UnZip(Path("set"), Target(), 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(test::ListNames(Target()), (std::vector<std::string>{"cut", "ok", "乗数"}));
  EXPECT_EQ(ReadBytes(In("ok")), "kept");
  EXPECT_EQ(ReadBytes(In("乗数")), "GBK, second byte 0x5C");
  EXPECT_EQ(ReadBytes(In("cut")), "cut at the NUL");
  std::vector<std::string> after = test::ListNames(Path());
  after.erase(std::find(after.begin(), after.end(), "target"));
  EXPECT_EQ(after, before) << "nothing is written beside the target directory";
}

TEST(DeviceNames, AreTheDosDevicesInAnyCaseWithOrWithoutAnExtension) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},      {"con", true},       {"Prn.txt", true},   {"aux.", true},      {"NUL .dat", true},
      {"nul...", true},   {"NUL  ", true},     {"COM1", true},      {"com9.log", true},  {"LPT1", true},
      {"lpt9.a.b", true}, {"CONX", false},     {"COM0", false},     {"COM10", false},    {"LPT", false},
      {"xCON", false},    {"CON_.txt", false}, {"账簿.CON", false}, {".CON", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDosDeviceName(c.name), c.device) << c.name;
}

// Where such a name opens a device (Windows) the entry is passed over like a
// name holding a separator; elsewhere it is a plain file like any other.
TEST_F(Unpacking, DeviceNamedEntriesAreNeverOpenedWhereTheyNameADevice) {
  const std::vector<std::string> devices = {"CON", "nul.txt", "Com1 .", "lpt9.a.b", "AUX..."};
  const std::vector<std::string> plain = {"COM10", "CONX.txt", "ok.txt"};
  std::string bundle;
  for (const std::string& name : devices) bundle += Entry(name, "to the device " + name);
  for (const std::string& name : plain) bundle += Entry(name, "plain " + name);
  ASSERT_EQ(Restore(bundle), 0);
  for (const std::string& name : plain) EXPECT_EQ(ReadBytes(In(name)), "plain " + name);
  EXPECT_EQ(test::ListNames(Target()).size(), plain.size() + (platform::kHasDeviceNames ? 0 : devices.size()));
}

TEST_F(Unpacking, OldFilesGoSubdirectoriesStay) {
  test::MakeDirectory(Join(Target(), "sub"));
  test::WriteBytes(Join(In("sub"), "inner"), "inner contents");
  test::WriteBytes(In("old.txt"), "old");
  test::WriteBytes(In("same"), "old version");
  ASSERT_EQ(Restore(Entry("same", "new version") + Entry("new", "new file")), 0);
  EXPECT_EQ(test::ListNames(Target()), (std::vector<std::string>{"new", "same", "sub"}));
  EXPECT_EQ(ReadBytes(In("same")), "new version");
  EXPECT_EQ(ReadBytes(In("new")), "new file");
  EXPECT_EQ(ReadBytes(Join(In("sub"), "inner")), "inner contents");
  EXPECT_FALSE(test::PathExists(Bundle())) << "deleted after unpacking";
}

TEST_F(Unpacking, SizesOfNothingAndOfWholePieces) {
  const std::string k512 = test::NoiseBytes(512, 1), k1536 = test::NoiseBytes(1536, 2);
  ASSERT_EQ(Restore(Entry("zero", "") + Entry("k512", k512) + Entry("k1536", k1536) + Entry("tail", "t")), 0);
  EXPECT_EQ(ReadBytes(In("zero")), "");
  EXPECT_EQ(ReadBytes(In("k512")), k512);
  EXPECT_EQ(ReadBytes(In("k1536")), k1536);
  EXPECT_EQ(ReadBytes(In("tail")), "t");
}

// Read from FileSize to FileSize, the bundle must end exactly at its end;
// otherwise the unpacking fails before the target directory is touched.
TEST_F(Unpacking, ABundleThatDoesNotWalkWholeLeavesTheTargetAlone) {
  const std::string first = Entry("first", "complete");
  const struct {
    const char* why;
    std::string bundle;
  } cases[] = {
      {"entry header cut", first + Entry("second", "lost").substr(0, 50)},
      {"entry data cut", first + Entry("second", "only part of this").substr(0, 84 + 7)},
      {"negative size", first + Entry("second", "x", -5) + Entry("third", "after")},
      {"size past the end", Entry("first", "complete", 0x7FFFFFFF)},
  };
  test::MakeDirectory(Target());
  test::WriteBytes(In("mine.txt"), "the user's own file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Restore(c.bundle), -2);
    EXPECT_EQ(test::ListNames(Target()), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(ReadBytes(In("mine.txt")), "the user's own file");
    EXPECT_EQ(ReadBytes(Bundle()), c.bundle) << "a failed unpacking leaves the bundle";
  }
}

TEST_F(Unpacking, AFileThatCannotBeCreatedStopsTheUnpacking) {
  // A directory of the file's name cannot be deleted, nor opened as a file.
  test::MakeDirectory(In("taken"));
  EXPECT_EQ(Restore(Entry("before", "1") + Entry("taken", "2") + Entry("after", "3")), -10);
  EXPECT_EQ(ReadBytes(In("before")), "1");
  EXPECT_FALSE(test::PathExists(In("after")));
  EXPECT_TRUE(test::PathExists(Bundle())) << "a failed unpacking leaves the bundle";
}

TEST_F(Unpacking, AReadOnlyFileThatCannotBeReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits are a POSIX trick here";
#else
  test::MakeDirectory(Target());
  test::WriteBytes(In("locked"), "old");
  ASSERT_EQ(chmod(In("locked").c_str(), 0444), 0);
  ASSERT_EQ(chmod(Target().c_str(), 0555), 0);  // nothing in it can be deleted
  if (FILE* probe = std::fopen(In("locked").c_str(), "r+b")) {
    std::fclose(probe);
    GTEST_SKIP() << "permission bits do not stop this user (root)";
  }
  EXPECT_EQ(Restore(Entry("locked", "new")), -10);
  EXPECT_EQ(ReadBytes(In("locked")), "old");
#endif
}

// The target directory is made only for a bundle that was had whole.
TEST_F(Unpacking, NoBundleToUnpackMakesNoTargetDirectory) {
  EXPECT_EQ(UnZip(Path("no-set"), Target(), 1), -1);
  EXPECT_EQ(ui.messages(), (std::vector<test::Shown>{test::ErrorBox("要恢复的文件不存在！")}));
  EXPECT_FALSE(test::PathExists(Target())) << "no set";
  EXPECT_EQ(Restore(Entry("first", "complete") + Entry("second", "lost").substr(0, 50)), -2);
  EXPECT_FALSE(test::PathExists(Target())) << "a bundle cut short";
}

TEST_F(Unpacking, AFileThatCannotBeWrittenInFull) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a small tmpfs";
#else
  test::MakeDirectory(Target());
  if (mount("tmpfs", Target().c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const int result = Restore(Entry("big", test::NoiseBytes(100000, 3)));
  umount(Target().c_str());
  EXPECT_EQ(result, -12);
#endif
}

}  // namespace
}  // namespace vamor
