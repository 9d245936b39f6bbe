// Unpacking the bundle: which names are written, what happens to the target
// directory's old contents, and bundles that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bundle.h"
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
  std::string Bundle() { return Path("bundle.tmp"); }
  std::string Target() { return Path("target"); }
  std::string In(const std::string& name) { return Join(Target(), name); }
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

TEST_F(Unpacking, OldFilesGoSubdirectoriesStay) {
  test::MakeDirectory(Join(Target(), "sub"));
  test::WriteBytes(Join(In("sub"), "inner"), "inner contents");
  test::WriteBytes(In("old.txt"), "old");
  test::WriteBytes(In("same"), "old version");
  test::WriteBytes(Bundle(), Entry("same", "new version") + Entry("new", "new file"));
  ASSERT_EQ(UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer), 0);
  EXPECT_EQ(test::ListNames(Target()), (std::vector<std::string>{"new", "same", "sub"}));
  EXPECT_EQ(ReadBytes(In("same")), "new version");
  EXPECT_EQ(ReadBytes(In("new")), "new file");
  EXPECT_EQ(ReadBytes(Join(In("sub"), "inner")), "inner contents");
  EXPECT_FALSE(test::PathExists(Bundle())) << "deleted after unpacking";
}

TEST_F(Unpacking, SizesOfNothingAndOfWholePieces) {
  const std::string k512 = test::NoiseBytes(512, 1), k1536 = test::NoiseBytes(1536, 2);
  test::WriteBytes(Bundle(), Entry("zero", "") + Entry("k512", k512) + Entry("k1536", k1536) + Entry("tail", "t"));
  ASSERT_EQ(UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer), 0);
  EXPECT_EQ(ReadBytes(In("zero")), "");
  EXPECT_EQ(ReadBytes(In("k512")), k512);
  EXPECT_EQ(ReadBytes(In("k1536")), k1536);
  EXPECT_EQ(ReadBytes(In("tail")), "t");
}

TEST_F(Unpacking, ABundleThatEndsEarly) {
  const std::string first = Entry("first", "complete");
  const struct {
    const char* why;
    std::string bundle;
    std::vector<std::string> names;
    std::string lastData;  // contents of the last name listed
  } cases[] = {
      {"entry header cut", first + Entry("second", "lost").substr(0, 50), {"first"}, "complete"},
      {"entry data cut", first + Entry("second", "only part of this").substr(0, 84 + 7), {"first", "second"}, "only pa"},
      {"negative size", first + Entry("second", "x", -5) + Entry("third", "after"), {"first"}, "complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteBytes(Bundle(), c.bundle);
    ASSERT_EQ(UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer), 0);
    EXPECT_EQ(test::ListNames(Target()), c.names);
    EXPECT_EQ(ReadBytes(In(c.names.back())), c.lastData);
  }
}

TEST_F(Unpacking, AFileThatCannotBeCreatedStopsTheUnpacking) {
  // A directory of the file's name cannot be deleted, nor opened as a file.
  test::MakeDirectory(In("taken"));
  test::WriteBytes(Bundle(), Entry("before", "1") + Entry("taken", "2") + Entry("after", "3"));
  EXPECT_EQ(UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer), -10);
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
  test::WriteBytes(Bundle(), Entry("locked", "new"));
  EXPECT_EQ(UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer), -10);
  EXPECT_EQ(ReadBytes(In("locked")), "old");
#endif
}

TEST_F(Unpacking, ABundleThatCannotBeOpened) {
  EXPECT_EQ(UnpackBundle(Target().c_str(), Path("no-bundle").c_str(), test::TestStorage().state.copyBuffer), -13);
  EXPECT_TRUE(test::PathExists(Target())) << "the target directory is made first";
}

TEST_F(Unpacking, AFileThatCannotBeWrittenInFull) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a small tmpfs";
#else
  test::MakeDirectory(Target());
  if (mount("tmpfs", Target().c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  test::WriteBytes(Bundle(), Entry("big", test::NoiseBytes(100000, 3)));
  const int result = UnpackBundle(Target().c_str(), Bundle().c_str(), test::TestStorage().state.copyBuffer);
  umount(Target().c_str());
  EXPECT_EQ(result, -12);
#endif
}

}  // namespace
}  // namespace vamor
