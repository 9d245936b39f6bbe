// Names that try to reach outside their directory, and temporary files whose
// fixed names someone has taken first. Whatever a bundle entry, a DOS
// directory entry or a base path says, nothing is created or written outside
// the directory it belongs to, and a link or a second name standing at one
// of the fixed temporary names never has its other end written.
#include <gtest/gtest.h>

#ifdef __linux__

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/bundle_unpack.h"
#include "archive/bundle_format.h"
#include "archive/volume_format.h"
#include "dosconv/dos_to_win.h"
#include "tests/native/dos_set_fixture.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

namespace fs = std::filesystem;
using test::PathExists;
using test::ReadBytes;
using test::WriteBytes;

constexpr const char* kVictim = "the user's own file";

// Every file below dir (relative path -> bytes); links are not followed.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_symlink(error)) {
      files[it->path().lexically_relative(dir).string()] = "-> " + fs::read_symlink(it->path(), error).string();
    } else if (it->is_regular_file(error)) {
      files[it->path().lexically_relative(dir).string()] = *ReadBytes(it->path().string());
    }
  }
  return files;
}

struct HostileName {
  const char* what;
  std::string field;    // the bytes written as FileName (padded with spaces to 80)
  std::string created;  // the file it may give in the target, "" for none
};

// The UTF-8 bytes of one CJK character are three: the last is a GBK lead byte.
const std::string kCjk = u8"子";

std::vector<HostileName> HostileNameTable() {
  return {
      {"parent directory", "../up", ""},
      {"absolute path", "/tmp/vamor-absolute", ""},
      {"a subdirectory", "sub/x", ""},
      {"a backslash", "a\\b", ""},
      {"backslash parent", "..\\up", ""},
      {"drive colon", "C:x", ""},
      {"drive and backslash", "C:\\x", ""},
      {"a UNC path", "\\\\server\\share", ""},
      {"dot dot", "..", ""},
      {"dot", ".", ""},
      {"blank", "   ", ""},
      {"a NUL ends the name", std::string("ok\0../x", 7), "ok"},
      {"80 bytes without padding", std::string(80, 'n'), std::string(80, 'n')},
      {"a lone lead byte before a slash, through a link", kCjk + "/escaped", ""},
      {"a lone lead byte before a colon", std::string(1, static_cast<char>(0xB0)) + ":stream", ""},
      {"a GBK character whose second byte is a backslash", "凭证乗.dat", "凭证乗.dat"},
  };
}

class HostileNames : public test::ArchiveTest {
 protected:
  // The target holds a file, a subdirectory with a file, and a link to a
  // directory outside named so that "<link>/x" looks like one character and x.
  void PlaceTarget() {
    fs::remove_all(Path("target"));
    fs::remove_all(Path("outside"));
    test::MakeDirectory(Path("target/sub"));
    test::MakeDirectory(Path("outside"));
    WriteBytes(Path("target/sub/inner.txt"), "survives");
    WriteBytes(Path("victim.txt"), kVictim);
    ASSERT_EQ(symlink("../outside", Path("target/" + kCjk).c_str()), 0);
  }

  // One entry of the hostile name, then an ordinary one.
  std::string Bundle(const HostileName& name) {
    const std::string bundle = Path("bundle.bin");
    FILE* file = std::fopen(bundle.c_str(), "w+b");
    EXPECT_NE(file, nullptr);
    std::string field = name.field;
    field.resize(kBundleNameSize, ' ');
    const std::string data = "the hostile entry's bytes";
    EXPECT_TRUE(WriteLe32Field(file, static_cast<int32_t>(data.size())));
    std::fwrite(field.data(), 1, field.size(), file);
    std::fwrite(data.data(), 1, data.size(), file);
    EXPECT_TRUE(WriteBundleEntryHeader(file, 8, "ok.txt"));
    std::fwrite("ordinary", 1, 8, file);
    std::fclose(file);
    return bundle;
  }

  static bool WriteLe32Field(FILE* file, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return std::fwrite(bytes, 1, 4, file) == 4;
  }

  void ExpectOnlyInTarget(const HostileName& name, const std::map<std::string, std::string>& outsideBefore) {
    std::map<std::string, std::string> expected = {{"sub/inner.txt", "survives"},
                                                   {"ok.txt", "ordinary"},
                                                   {kCjk, "-> ../outside"}};
    if (!name.created.empty()) expected[name.created] = "the hostile entry's bytes";
    EXPECT_EQ(Files(Path("target")), expected);
    EXPECT_TRUE(fs::is_empty(Path("outside"))) << "written through the link";
    EXPECT_EQ(ReadBytes(Path("victim.txt")), kVictim);
    std::map<std::string, std::string> outside = Files(Path(""));
    for (auto it = outside.begin(); it != outside.end();) {
      it = it->first.rfind("target/", 0) == 0 ? outside.erase(it) : std::next(it);
    }
    EXPECT_EQ(outside, outsideBefore);
    EXPECT_FALSE(PathExists("/tmp/vamor-absolute"));
  }
};

TEST_F(HostileNames, UnpackingCreatesNothingOutsideTheTarget) {
  for (const HostileName& name : HostileNameTable()) {
    SCOPED_TRACE(name.what);
    PlaceTarget();
    const std::string bundle = Bundle(name);
    auto before = Files(Path(""));
    for (auto it = before.begin(); it != before.end();) {
      it = it->first.rfind("target/", 0) == 0 || it->first == "bundle.bin" ? before.erase(it) : std::next(it);
    }
    // As the directory restore unpacks the bundle it expanded, and then
    // deletes it.
    FILE* file = std::fopen(bundle.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(UnpackOpenBundle(Path("target").c_str(), file, test::TestStorage().restore.copyBuffer), 0);
    std::fclose(file);
    fs::remove(bundle);
    ExpectOnlyInTarget(name, before);
  }
}

// The same names through the whole restore: the bundle backed up as one
// file is a set whose stream is that bundle, restored in directory mode.
TEST_F(HostileNames, DirectoryRestoreCreatesNothingOutsideTheTarget) {
  int n = 0;
  for (const HostileName& name : HostileNameTable()) {
    SCOPED_TRACE(name.what);
    PlaceTarget();
    const std::string set = Path("SET" + std::to_string(++n));
    ASSERT_EQ(Zip(Bundle(name), set, 1440, 2), 0);
    fs::remove(Path("bundle.bin"));
    auto before = Files(Path(""));
    for (auto it = before.begin(); it != before.end();) {
      it = it->first.rfind("target/", 0) == 0 ? before.erase(it) : std::next(it);
    }
    ui.Clear();
    EXPECT_EQ(UnZip(set, Path("target"), 1), 0);
    ExpectOnlyInTarget(name, before);
  }
}

// The DOS conversion seeks four fixed names; whatever else a directory
// entry says names no file.
TEST_F(HostileNames, DosDirectoryEntriesNameNoFile) {
  dosfixture::DosSet set;
  for (const char* name : {"../YE199812", "/tmp/YES.LIB", "..\\YES.LIB", "C:YES.LIB", "YES.LIB/.."}) {
    set.Member(name, dosfixture::Bytes(100, 1));
  }
  test::MakeDirectory(Path("dos"));
  dosfixture::WriteVolumes(Path("dos/LEDG199812"), set, {});
  EXPECT_EQ(ZwDosToWin({BoundEvents()}, Path("dos/LEDG199812").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(Path("tmp"))) << "the working file is deleted, nothing else was written";
  EXPECT_FALSE(PathExists("/tmp/YES.LIB"));
}

// The member files are named from the base path's last six bytes. A base
// path whose year or month holds a separator would name a file below the
// temporary directory (through whatever stands there): refused as a file
// that cannot be created.
TEST_F(HostileNames, DosBasePathWhosePeriodHoldsASeparator) {
  dosfixture::DosSet set;
  set.Member("YE998/12.LIB", dosfixture::Bytes(100, 1));
  test::MakeDirectory(Path("dos/x/1998"));
  dosfixture::WriteVolumes(Path("dos/x/1998/12"), set, {});
  test::MakeDirectory(Path("elsewhere"));
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("tmp/YE998").c_str()), 0);
  EXPECT_EQ(ZwDosToWin({BoundEvents()}, Path("dos/x/1998/12").c_str()), -5);
  EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
}

// Someone has put something at a fixed temporary name first.
class TakenTemporaryNames : public test::ArchiveTest {
 protected:
  enum Kind { kSymlink, kDanglingSymlink, kHardLink };
  void SetUp() override { WriteBytes(Path("victim.txt"), kVictim); }
  // Places it at tmp/name.
  void Take(const std::string& name, Kind kind) {
    WriteBytes(Path("victim.txt"), kVictim);
    const std::string at = Path("tmp/" + name);
    fs::remove(at);
    switch (kind) {
      case kSymlink: ASSERT_EQ(symlink(Path("victim.txt").c_str(), at.c_str()), 0); break;
      case kDanglingSymlink: ASSERT_EQ(symlink(Path("created-through-link").c_str(), at.c_str()), 0); break;
      case kHardLink: ASSERT_EQ(link(Path("victim.txt").c_str(), at.c_str()), 0); break;
    }
  }
  void ExpectUntouched() {
    EXPECT_EQ(ReadBytes(Path("victim.txt")).value_or("").substr(0, 40), kVictim);
    EXPECT_FALSE(PathExists(Path("created-through-link")));
  }
  static constexpr Kind kKinds[] = {kSymlink, kDanglingSymlink, kHardLink};
  static const char* KindName(Kind kind) {
    return kind == kSymlink ? "symbolic link" : kind == kDanglingSymlink ? "link to nothing" : "second name";
  }
};

TEST_F(TakenTemporaryNames, TheBundleOfABackupAndOfARestore) {
  test::MakeDirectory(Path("src"));
  WriteBytes(Path("src/a.txt"), "gathered");
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    Take(kBundleFileName, kind);
    ui.Clear();
    EXPECT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), -10) << "the bundle cannot be created";
    ExpectUntouched();
  }
  fs::remove(Path("tmp/") + kBundleFileName);
  ASSERT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), 0);
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    Take(kBundleFileName, kind);
    ui.Clear();
    EXPECT_EQ(UnZip(Path("SET"), Path("out"), 1), -5);
    EXPECT_EQ(ui.messages(), std::vector<test::Shown>{test::ErrorBox("无法生成文件！")});
    ExpectUntouched();
    EXPECT_FALSE(PathExists(Path("out"))) << "the target is not touched";
  }
}

TEST_F(TakenTemporaryNames, TheDosConversionsWorkingFileAndMembers) {
  dosfixture::DosSet set;
  set.Member("YE199812.LIB", dosfixture::Bytes(300, 1))
      .Member("PZ199812.LIB", dosfixture::Bytes(300, 2))
      .Member("ZZ199812.LIB", dosfixture::Bytes(300, 3))
      .Member("YES.LIB", dosfixture::Bytes(300, 4));
  test::MakeDirectory(Path("dos"));
  dosfixture::WriteVolumes(Path("dos/LEDG199812"), set, {});
  for (const char* name : {"VXZwBfDosToWin.tmp", "YE199812.TMP", "PZ199812.TMP", "ZZ199812.TMP", "YES.TMP"}) {
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(std::string(name) + ", " + KindName(kind));
      fs::remove_all(Path("tmp"));
      test::MakeDirectory(Path("tmp"));
      Take(name, kind);
      EXPECT_EQ(ZwDosToWin({BoundEvents()}, Path("dos/LEDG199812").c_str()), -5);
      ExpectUntouched();
    }
  }
}

// A file at the bundle's name that another user made: nothing of ours is
// written into it.
TEST_F(TakenTemporaryNames, AFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  test::MakeDirectory(Path("src"));
  WriteBytes(Path("src/a.txt"), "private data");
  const std::string at = Path("tmp/") + kBundleFileName;
  WriteBytes(at, "");
  ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(at.c_str(), 0666), 0);
  EXPECT_EQ(Zip(Path("src"), Path("SET"), 1440, 1), -10);
  EXPECT_EQ(ReadBytes(at), "");
}

}  // namespace
}  // namespace vamor

#endif  // __linux__
