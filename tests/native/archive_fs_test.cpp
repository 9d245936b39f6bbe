// The file-system services under the archive: listing, streams, removal and
// the temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/fs.h"
#include "tests/native/support_archive_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/private_temp_dir.h"
#endif

namespace vamor {
namespace {

using platform::FindEntry;
using platform::kFindFailed;
using platform::kPathSeparator;

// The part of a listing entry that the tests compare. The equality lets whole maps be compared at
// once.
struct Listed {
  unsigned attrib;
  uint32_t size;
  friend bool operator==(const Listed& a, const Listed& b) { return a.attrib == b.attrib && a.size == b.size; }
};

// Collects all that a pattern finds, by name. An empty map means that FindFirst failed.
std::map<std::string, Listed> ListAll(const std::string& pattern) {
  std::map<std::string, Listed> listed;
  FindEntry entry;
  const platform::FindHandle find = platform::FindFirst(pattern.c_str(), &entry);
  if (find == kFindFailed) return listed;
  // FindFirst has already filled in the first entry, so the body runs before FindNext is asked.
  // FindNext returns 0 as long as it has given another entry.
  do {
    // The map would silently drop a name listed twice, so the insertion itself is checked.
    // Attributes are cut to the directory bit, since others, such as the archive bit on Windows,
    // differ between platforms.
    EXPECT_TRUE(listed.emplace(entry.name, Listed{entry.attrib & platform::kAttribDirectory, entry.size}).second)
        << "listed twice: " << entry.name;
  } while (platform::FindNext(find, &entry) == 0);
  platform::FindClose(find);
  return listed;
}

class FileSystem : public ::testing::Test {
 protected:
  test::ArchiveSandbox sandbox;
  std::string Path(const std::string& name) { return sandbox.Path(name); }
};

TEST_F(FileSystem, AllEntriesPatternListsEveryEntryWithDotsAndDirectoryBits) {
  test::MakeDirectory(Path("dir"));
  test::MakeDirectory(Path("dir" + std::string(1, kPathSeparator) + "sub"));
  test::WriteBytes(Path("dir") + kPathSeparator + "a.txt", std::string(700, 'x'));
  test::WriteBytes(Path("dir") + kPathSeparator + "noext", "");
  test::WriteBytes(Path("dir") + kPathSeparator + ".hidden", "12345");
  // 0x10 is the directory bit, and directories are listed with size 0. The dot entries are
  // expected too, so callers that walk a tree must skip them.
  const std::map<std::string, Listed> expected = {
      {".", {0x10, 0}},   {"..", {0x10, 0}},     {"sub", {0x10, 0}},
      {"a.txt", {0, 700}}, {"noext", {0, 0}},    {".hidden", {0, 5}},
  };
  EXPECT_EQ(ListAll(Path("dir") + kPathSeparator + platform::kAllEntries), expected);
}

TEST_F(FileSystem, PlainPathFindsThatOneName) {
  test::WriteBytes(Path("one.bin"), std::string(1234, 'y'));
  test::MakeDirectory(Path("folder"));
  EXPECT_EQ(ListAll(Path("one.bin")), (std::map<std::string, Listed>{{"one.bin", {0, 1234}}}));
  // A folder's plain path gives the folder itself as one entry, not what is in it.
  EXPECT_EQ(ListAll(Path("folder")), (std::map<std::string, Listed>{{"folder", {0x10, 0}}}));
  EXPECT_TRUE(platform::Exists(Path("one.bin").c_str()));
  EXPECT_TRUE(platform::Exists(Path("folder").c_str()));
}

TEST_F(FileSystem, NothingMatchingGivesTheFailedHandle) {
  FindEntry entry;
  EXPECT_EQ(platform::FindFirst(Path("missing").c_str(), &entry), kFindFailed);
  // A pattern inside a folder that does not exist fails at once, and does not give a listing
  // without entries.
  EXPECT_EQ(platform::FindFirst((Path("missing") + kPathSeparator + "*.*").c_str(), &entry), kFindFailed);
  EXPECT_FALSE(platform::Exists(Path("missing").c_str()));
  EXPECT_EQ(platform::FindNext(kFindFailed, &entry), -1);
  platform::FindClose(kFindFailed);  // harmless
}

TEST_F(FileSystem, SizesAreCutTo32Bits) {
#ifdef _WIN32
  GTEST_SKIP() << "sparse files of 4 GiB are a POSIX trick here";
#else
  test::WriteBytes(Path("big"), "");
  std::filesystem::resize_file(Path("big"), (1ull << 32) + 5);  // sparse
  // 4294967301 bytes are listed as 5. The listed size alone cannot tell such a file from a small
  // one, so code that relies on it must check large files in another way.
  EXPECT_EQ(ListAll(Path("big")), (std::map<std::string, Listed>{{"big", {0, 5}}}));
#endif
}

TEST_F(FileSystem, WriteStreamsTruncateAndReadBack) {
  test::WriteBytes(Path("f"), "old contents");
  FILE* file = platform::OpenWrite(Path("f").c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite("new", 1, 3, file), 3u);
  // C requires a seek or flush between writing and reading on the same stream. The stream must
  // also allow reading, though it was opened for writing.
  ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  char back[8] = {};
  // Eight bytes are asked for and three come back, so nothing of the longer old contents is left.
  // The zeroed buffer ends the text.
  EXPECT_EQ(std::fread(back, 1, sizeof back, file), 3u);
  EXPECT_STREQ(back, "new");
  std::fclose(file);
  EXPECT_EQ(test::ReadBytes(Path("f")), "new");
}

TEST_F(FileSystem, ADirectoryIsNoStreamAndIsNotRemovedAsAFile) {
  test::MakeDirectory(Path("d"));
  // On POSIX, fopen can open a directory for reading and fail only at the first read, so OpenRead
  // has to refuse it itself.
  EXPECT_EQ(platform::OpenRead(Path("d").c_str()), nullptr);
  // The directory is still empty here, when the C remove function would delete it on POSIX.
  // RemoveFile must not.
  EXPECT_NE(platform::RemoveFile(Path("d").c_str()), 0);
  EXPECT_TRUE(test::PathExists(Path("d")));
  EXPECT_NE(platform::MakeDir(Path("d").c_str()), 0);  // it exists
  test::WriteBytes(Path("d") + kPathSeparator + "inside", "x");
  EXPECT_NE(platform::RemoveDir(Path("d").c_str()), 0);  // not empty
  EXPECT_EQ(platform::RemoveFile((Path("d") + kPathSeparator + "inside").c_str()), 0);
  EXPECT_EQ(platform::RemoveDir(Path("d").c_str()), 0);
  EXPECT_FALSE(test::PathExists(Path("d")));
}

TEST_F(FileSystem, TemporaryDirectoryEndsInASeparatorAndMustFit) {
  char buf[100];
  ASSERT_TRUE(platform::GetTempDir(buf, sizeof buf));
  const std::string dir = buf;
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), kPathSeparator);
  // A size equal to the text's length is one byte too small. The call must then fail and not cut
  // the path short.
  EXPECT_FALSE(platform::GetTempDir(buf, static_cast<unsigned>(dir.size())));  // no room for the NUL
}

#ifndef _WIN32

class PosixTempDir : public FileSystem {
 protected:
  void SetTmpDir(const char* value) { setenv("TMPDIR", value, 1); }
};

TEST_F(PosixTempDir, TmpDirIsTakenAsGivenWithASeparatorAdded) {
  char buf[100];
  // Neither path has to exist. A separator is added where there is none, and not doubled where
  // there is one.
  for (const char* value : {"/some/where", "/some/where/"}) {
    SetTmpDir(value);
    ASSERT_TRUE(platform::GetTempDir(buf, sizeof buf)) << value;
    EXPECT_STREQ(buf, "/some/where/");
  }
}

TEST_F(PosixTempDir, PrivateDirectoryIsMadeWithMode0700) {
  char buf[200];
  ASSERT_TRUE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  const std::string expected = Path("vamor-" + std::to_string(geteuid())) + "/";
  EXPECT_EQ(buf, expected);
  struct stat st;
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call takes the same directory.
  EXPECT_TRUE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  // The directory exists by now, so the refusal comes from the buffer alone: 10 bytes cannot hold
  // the path.
  EXPECT_FALSE(platform::PrivateTempDir(Path("").c_str(), buf, 10));
}

// Each step puts something else under the expected name and removes it again, so that the next one
// meets a free name.
TEST_F(PosixTempDir, PrivateDirectoryThatIsNotPrivateIsRefused) {
  const std::string dir = Path("vamor-" + std::to_string(geteuid()));
  char buf[200];
  // Open to the group.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask, so chmod sets the group's bits for certain.
  ASSERT_EQ(chmod(dir.c_str(), 0750), 0);
  EXPECT_FALSE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  // A link to a private directory.
  test::MakeDirectory(Path("elsewhere"));
  // The link's target has the right mode and owner. The refusal can then come only from the name
  // being a link, which shows if the link itself is examined and not its target.
  ASSERT_EQ(chmod(Path("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), dir.c_str()), 0);
  EXPECT_FALSE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  ASSERT_EQ(unlink(dir.c_str()), 0);
  // A file of that name.
  test::WriteBytes(dir, "");
  EXPECT_FALSE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  ASSERT_EQ(unlink(dir.c_str()), 0);
  // Someone else's: only root can give a directory away.
  if (geteuid() == 0) {
    // The mode is right here, so the owner is the one thing left to refuse. Without root this step
    // is left out.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::PrivateTempDir(Path("").c_str(), buf, sizeof buf));
  }
}

TEST_F(PosixTempDir, TemporaryFilesNeverFollowALink) {
  test::WriteBytes(Path("victim"), "keep me");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("bundle").c_str()), 0);
  // The open must fail on the link itself and not empty the file behind it, which the next check
  // confirms.
  EXPECT_EQ(platform::OpenTempWrite(Path("bundle").c_str()), nullptr);
  EXPECT_EQ(test::ReadBytes(Path("victim")), "keep me");

  FILE* file = platform::OpenTempWrite(Path("fresh").c_str());
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  struct stat st;
  ASSERT_EQ(stat(Path("fresh").c_str(), &st), 0);
  // No permission bit for group or others may be set on a new temporary file.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

#endif  // _WIN32

}  // namespace
}  // namespace vamor
