// Disks that fill up and directories that refuse writes, for real: a tmpfs
// of 64 KiB and a read-only bind mount, both made by the test and unmounted
// by their own path. Mounting needs root (or the rights to mount); without
// them every test here is skipped with a message saying so.
//
// What is checked each time: the result is the failure code the operation
// documents (never 0), the user is told what a message box would tell, the
// progress window is closed again, and nothing the user had is destroyed
// beyond what the design says.
#include <gtest/gtest.h>

#ifdef __linux__

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/bundle_unpack.h"
#include "archive/volume_format.h"
#include "dosconv/dos_to_win.h"
#include "tests/native/dos_set_fixture.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ErrorBox;
using test::MixedBytes;
using test::NoiseBytes;
using test::PathExists;
using test::ReadBytes;
using test::WriteBytes;

// A mount of the test's own; unmounted (lazily, so that nothing open keeps
// it) by its path when the test ends.
class Mount {
 public:
  // A tmpfs of the given size at dir.
  static std::unique_ptr<Mount> SmallDisk(const std::string& dir, const char* size, std::string* why) {
    test::MakeDirectory(dir);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(dir));
  }
  // dir bound onto itself, read-only.
  static std::unique_ptr<Mount> ReadOnly(const std::string& dir, std::string* why) {
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      *why = std::string("cannot bind-mount: ") + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<Mount> bound(new Mount(dir));
    if (mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      *why = std::string("cannot make the bind mount read-only: ") + std::strerror(errno);
      return nullptr;
    }
    return bound;
  }
  ~Mount() { umount2(m_dir.c_str(), MNT_DETACH); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  explicit Mount(const std::string& dir) : m_dir(dir) {}
  std::string m_dir;
};

// The temporary directory (where the bundle and the DOS conversion's files
// go) pointed somewhere else for one test.
class TempDirAt {
 public:
  explicit TempDirAt(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempDirAt() { setenv("TMPDIR", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

// Removes every entry of dir whose name begins with prefix ("" for all).
void RemoveAll(const std::string& dir, const std::string& prefix) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(entry.path(), ignored);
  }
}

class FullDisk : public test::ArchiveTest {
 protected:
  void SetUp() override {
    std::string why;
    disk = Mount::SmallDisk(Path("disk"), "64k", &why);
    if (!disk) GTEST_SKIP() << why << " (run as root to test a full disk)";
    // Something the user already keeps on that disk.
    WriteBytes(Path("disk/other.dat"), "the user's own file");
  }
  void ExpectOtherFileKept() { EXPECT_EQ(ReadBytes(Path("disk/other.dat")), "the user's own file"); }

  // A directory of three files, 150 000 bytes that barely compress.
  std::string MakeSourceDirectory(const std::string& relative) {
    test::MakeDirectory(Path(relative));
    for (int k = 0; k < 3; ++k) {
      WriteBytes(Join(Path(relative), "f" + std::to_string(k)), NoiseBytes(50000, 10 + static_cast<uint32_t>(k)));
    }
    return Path(relative);
  }

  std::unique_ptr<Mount> disk;
};

TEST_F(FullDisk, BackupEndsWithDiskFullInEveryMode) {
  struct Case {
    const char* what;
    int volumeSize;
    int mode;
  };
  const Case cases[] = {
      {"one file, one volume", 1440, 0},
      {"one file, volumes of 20 000 bytes", 20, 0},
      {"a directory", 1440, 1},
  };
  const std::string data = NoiseBytes(200000, 1);
  WriteBytes(Path("src.bin"), data);
  const std::string dir = MakeSourceDirectory("srcdir");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.Clear();
    const int result = Zip(c.mode == 1 ? dir : Path("src.bin"), Path("disk/SET"), c.volumeSize, c.mode);
    EXPECT_EQ(result, -3);
    EXPECT_EQ(ui.messages(), std::vector<test::Shown>{ErrorBox("磁盘空间不够!")});
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    ExpectOtherFileKept();
    EXPECT_EQ(ReadBytes(Path("src.bin")), data) << "the source is only read";
    EXPECT_TRUE(PathExists(Path("disk/SET.VXC"))) << "the volume written so far stays";
    RemoveAll(Path("disk"), "SET");
  }
}

TEST_F(FullDisk, RestoreOfOneFileEndsWithDiskFullAndKeepsWhatWasRestored) {
  const std::string data = NoiseBytes(200000, 2);
  WriteBytes(Path("src.bin"), data);
  ASSERT_EQ(Zip(Path("src.bin"), Path("SET"), 1440, 0), 0);
  ui.Clear();
  EXPECT_EQ(UnZip(Path("SET"), Path("disk/restored.bin"), 2), -3);
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{ErrorBox("磁盘空间不够！")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  ExpectOtherFileKept();
  const auto restored = ReadBytes(Path("disk/restored.bin"));
  ASSERT_TRUE(restored.has_value());
  EXPECT_LT(restored->size(), data.size());
  EXPECT_EQ(*restored, data.substr(0, restored->size())) << "the target holds the bytes restored so far";
}

TEST_F(FullDisk, DirectoryRestoreWhoseBundleDoesNotFitLeavesTheTargetAlone) {
  ASSERT_EQ(Zip(MakeSourceDirectory("srcdir"), Path("SET"), 1440, 1), 0);
  test::MakeDirectory(Path("out"));
  WriteBytes(Path("out/mine.txt"), "kept: the volumes were not read in full");
  ui.Clear();
  {
    TempDirAt temp(Path("disk"));
    EXPECT_EQ(UnZip(Path("SET"), Path("out"), 1), -3);
  }
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{ErrorBox("磁盘空间不够！")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  EXPECT_EQ(test::ListNames(Path("out")), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(ReadBytes(Path("out/mine.txt")), "kept: the volumes were not read in full");
  EXPECT_TRUE(PathExists(Path("disk/") + kBundleFileName)) << "the partial bundle stays for a look";
  ExpectOtherFileKept();
}

TEST_F(FullDisk, DirectoryRestoreIntoAFullDiskFailsAndKeepsTheBundle) {
  ASSERT_EQ(Zip(MakeSourceDirectory("srcdir"), Path("SET"), 1440, 1), 0);
  ui.Clear();
  EXPECT_EQ(UnZip(Path("SET"), Path("disk/out"), 1), -12);
  EXPECT_TRUE(ui.messages().empty()) << "the unpacking shows nothing";
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  EXPECT_TRUE(PathExists(sandbox.BundlePath())) << "without the bundle nothing could be tried again";
  ExpectOtherFileKept();
}

TEST_F(FullDisk, GatheringIntoAFullTemporaryDirectoryFailsBeforeAnyVolume) {
  const std::string dir = MakeSourceDirectory("srcdir");
  int result;
  {
    TempDirAt temp(Path("disk"));
    result = Zip(dir, Path("SET"), 1440, 1);
  }
  EXPECT_EQ(result, -12);
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(ui.opens(), 0) << "no window before the bundle is gathered";
  EXPECT_FALSE(PathExists(Path("SET.VXC")));
  EXPECT_EQ(test::ListNames(dir).size(), 3u) << "the source is only read";
  ExpectOtherFileKept();
}

// The DOS conversion on a full temporary directory: the working file or a
// member that does not fit fails the call; a member cut short is never
// handed to the caller as converted.
TEST_F(FullDisk, DosConversionThatDoesNotFitFails) {
  struct Case {
    const char* what;
    size_t memberSize;  // each of the four
  };
  const Case cases[] = {
      {"the working file does not fit", 30000},  // 120 000 joined bytes
      {"the working file fits, the members do not", 9000},  // 36 000 joined, then 36 000 more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll(Path("disk"), "");
    RemoveAll(Path(""), "dos");
    WriteBytes(Path("disk/other.dat"), "the user's own file");
    test::MakeDirectory(Path("dos"));
    dosfixture::DosSet set;
    set.Member("YE199812.LIB", dosfixture::Bytes(c.memberSize, 1))
        .Member("PZ199812.LIB", dosfixture::Bytes(c.memberSize, 2))
        .Member("ZZ199812.LIB", dosfixture::Bytes(c.memberSize, 3))
        .Member("YES.LIB", dosfixture::Bytes(c.memberSize, 4));
    dosfixture::WriteVolumes(Path("dos/LEDG199812"), set, {});
    int result;
    {
      TempDirAt temp(Path("disk"));
      result = ZwDosToWin({BoundEvents()}, Path("dos/LEDG199812").c_str());
    }
    EXPECT_LT(result, 0) << "a conversion that did not fit reports success (" << result << ")";
    EXPECT_EQ(result, -5);
    ExpectOtherFileKept();
  }
}

class ReadOnlyTarget : public test::ArchiveTest {
 protected:
  void SetUp() override {
    test::MakeDirectory(Path("ro"));
    WriteBytes(Path("ro/mine.txt"), "the user's own file");
    std::string why;
    readOnly = Mount::ReadOnly(Path("ro"), &why);
    if (!readOnly) GTEST_SKIP() << why << " (run as root: permission bits do not stop root)";
  }
  void ExpectMineKept() {
    EXPECT_EQ(test::ListNames(Path("ro")), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(ReadBytes(Path("ro/mine.txt")), "the user's own file");
  }
  std::unique_ptr<Mount> readOnly;
};

TEST_F(ReadOnlyTarget, BackupIntoItCannotCreateTheFirstVolume) {
  WriteBytes(Path("src.bin"), MixedBytes(10000, 3));
  EXPECT_EQ(Zip(Path("src.bin"), Path("ro/SET"), 1440, 0), -2);
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{test::Notice("无法生成文件!")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  ExpectMineKept();
}

TEST_F(ReadOnlyTarget, RestoreOfOneFileIntoItCannotCreateTheTarget) {
  WriteBytes(Path("src.bin"), MixedBytes(10000, 4));
  ASSERT_EQ(Zip(Path("src.bin"), Path("SET"), 1440, 0), 0);
  ui.Clear();
  EXPECT_EQ(UnZip(Path("SET"), Path("ro/restored.bin"), 2), -5);
  EXPECT_EQ(ui.messages(), std::vector<test::Shown>{ErrorBox("无法生成文件！")});
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  ExpectMineKept();
}

TEST_F(ReadOnlyTarget, DirectoryRestoreIntoItCannotCreateItsFiles) {
  test::MakeDirectory(Path("src"));
  WriteBytes(Path("src/a.txt"), "restored elsewhere");
  ASSERT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), 0);
  ui.Clear();
  EXPECT_EQ(UnZip(Path("SET"), Path("ro"), 1), -10);
  ExpectMineKept();
  EXPECT_TRUE(PathExists(sandbox.BundlePath())) << "the bundle stays after a failed unpacking";
}

TEST_F(ReadOnlyTarget, DosConversionWithARefusingTemporaryDirectory) {
  test::MakeDirectory(Path("dos"));
  dosfixture::DosSet set;
  set.Member("YES.LIB", dosfixture::Bytes(700, 5));
  dosfixture::WriteVolumes(Path("dos/LEDG199812"), set, {});
  TempDirAt temp(Path("ro"));
  EXPECT_EQ(ZwDosToWin({BoundEvents()}, Path("dos/LEDG199812").c_str()), -5);
  ExpectMineKept();
}

}  // namespace
}  // namespace vamor

#endif  // __linux__
