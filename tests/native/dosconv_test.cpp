// ZwDosToWin end to end on generated DOS sets, with a scripted message sink
// standing in for the person at the floppy drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos_set_fixture.h"
#include "dosconv/dos_dir_entry.h"
#include "dosconv/dos_to_win.h"
#include "dosconv/dos_volume.h"
#include "platform/fs.h"
#include "msgbox/bound_ui.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using dosfixture::Bytes;
using dosfixture::DirEntry;
using dosfixture::DosSet;
using dosfixture::ReadFile;
using dosfixture::WriteFile;

namespace {

// Working file that collects the data parts of all volumes. Success removes it; several failures
// leave it behind, which the tests below pin.
constexpr const char* kJoined = "VXZwBfDosToWin.tmp";
constexpr unsigned kPromptStyle = vamor::kMbOkCancel | vamor::kMbIconInformation | vamor::kMbTaskModal;

struct Shown {
  std::string text;
  std::string caption;
  unsigned style;
};

// Records every message and answers from a script; Cancel once it runs out.
class ScriptedSink final : public vamor::MessageSink {
 public:
  // Indexed by message number: answers[0] belongs to the first message shown.
  std::vector<int> answers;
  std::function<void(size_t index)> beforeAnswer;  // e.g. changes the disk
  std::vector<Shown> shown;

  // The message is recorded before the hook runs, so the hook's index is that of the message on
  // screen and the hook can change the disk before the answer goes back. The Cancel default
  // matters because OK without the right disk brings the same prompt again: a script that is too
  // short ends the call instead of looping.
  int Show(const char* text, const char* caption, unsigned style) override {
    shown.push_back({text, caption, style});
    const size_t index = shown.size() - 1;
    if (beforeAnswer) beforeAnswer(index);
    return index < answers.size() ? answers[index] : vamor::kIdCancel;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& s : shown) texts.push_back(s.text);
    return texts;
  }
};

#ifdef _WIN32
// Both are set together, so the result does not depend on which of them the lookup tries first. In
// the Windows runtime, _putenv_s with an empty value removes the variable.
constexpr const char* kTempVariables[] = {"TMP", "TEMP"};
void SetVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
void ClearVariable(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTempVariables[] = {"TMPDIR"};
void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void ClearVariable(const char* name) { unsetenv(name); }
#endif

// Four members with data that crosses volume and buffer boundaries, with an
// entry that is not sought and a blank one between them.
struct FourMembers {
  // With the 1000-byte cuts used below, the 2754 joined bytes make volumes of 1000, 1000 and 754.
  // YE starts at 0, README at 700, PZ at 740, ZZ at 2240 and YES at 2753, so PZ has bytes in all
  // three volumes.
  std::string ye = Bytes(700, 1), other = Bytes(40, 2), pz = Bytes(1500, 3), zz = Bytes(513, 4), yes = Bytes(1, 5);
  DosSet set;
  FourMembers() {
    set.Member("YE199812.LIB", ye)
        .Member("README.TXT", other)
        .Entry("", "")
        .Member("PZ199812.LIB", pz)
        .Member("ZZ199812.LIB", zz)
        .Member("YES.LIB", yes);
  }
};

class DosConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (;;) {
      // create_directory returns false when the name exists, so the loop draws another number
      // rather than share a folder. The folder is made while the real temporary directory is still
      // in force; Reset redirects it afterwards.
      root_ = fs::temp_directory_path() / ("vamor-dosconv-" + std::to_string(random()));
      if (fs::create_directory(root_)) break;
    }
    for (const char* name : kTempVariables) {
      const char* value = std::getenv(name);
      savedTemp_.push_back(value ? std::string(value) : std::string());
      // Kept beside the value because an unset variable and an empty one both save as an empty
      // string, and TearDown has to clear the first and set the second.
      hadTemp_.push_back(value != nullptr);
    }
    Reset();
    vamor::SetMessageSink(&sink_);
  }

  void TearDown() override {
    // The sink is a member of this fixture, so it must be unregistered before the fixture goes
    // away.
    vamor::SetMessageSink(nullptr);
    for (size_t i = 0; i < std::size(kTempVariables); ++i) {
      if (hadTemp_[i]) SetVariable(kTempVariables[i], savedTemp_[i]);
      else ClearVariable(kTempVariables[i]);
    }
    // Done before root_ is removed, since the test may be standing in it. savedCwd_ stays empty
    // unless EnterWorkDir ran.
    if (!savedCwd_.empty()) fs::current_path(savedCwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Empty set and temporary directories, the temporary one in force.
  void Reset() {
    // Only these two folders are emptied. Whatever else a test puts under root_, such as the
    // stage, a drive folder or the link target in FailureCodes, outlives a Reset.
    for (const fs::path& dir : {SetDir(), TempDir()}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    // Table-driven tests call Reset once per case, and an earlier case may have pointed the
    // variables at a folder that does not exist.
    PointTempAt(TempDir());
    sink_.shown.clear();
    sink_.answers.clear();
    sink_.beforeAnswer = nullptr;
  }

  void PointTempAt(const fs::path& dir) {
    for (const char* name : kTempVariables) SetVariable(name, dir.string());
  }

  // Runs from the test's own folder, for relative and "a:" paths.
  void EnterWorkDir() {
    // Call it once per test: a second call would save root_ as the folder to return to. The floppy
    // fixture already calls it in SetUp.
    savedCwd_ = fs::current_path();
    fs::current_path(root_);
  }

  fs::path SetDir() const { return root_ / "set"; }
  fs::path TempDir() const { return root_ / "tmp"; }
  // The last ten bytes matter: four letters, then year 1998 and month 12, which is why the members
  // sought are named YE199812, PZ199812 and ZZ199812.
  std::string Base() const { return (SetDir() / "LEDG199812").string(); }
  std::string Temp(const std::string& name) const { return (TempDir() / name).string(); }

  // Regular files in the temporary directory (links not followed).
  std::set<std::string> TempFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(TempDir())) {
      // Directories and links are passed over, so a case that plants one at an output name expects
      // a set without that name.
      if (fs::is_regular_file(e.symlink_status())) names.insert(e.path().filename().string());
    }
    return names;
  }

  fs::path root_;
  ScriptedSink sink_;

 private:
  std::vector<std::string> savedTemp_;
  std::vector<bool> hadTemp_;
  fs::path savedCwd_;
};

#ifndef _WIN32
// Tests on drive A: natively: a folder named "a:" in the working directory.
class DosConvFloppyTest : public DosConvTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first because EnterWorkDir needs root_ to exist.
    DosConvTest::SetUp();
    EnterWorkDir();
  }
  // Prepares the set in a staging folder; only the disk in use sits in the drive.
  void Stage(const DosSet& set, const std::vector<size_t>& dataSizes, const std::string& drive) {
    fs::create_directories(root_ / "stage");
    // Repeated calls overwrite the staged volumes in place, and staged_ then lists just those of
    // the latest set.
    staged_ = dosfixture::WriteVolumes((root_ / "stage" / "LEDG199812").string(), set, dataSizes);
    drive_ = drive;
    // A relative name, so it lands under root_ only because SetUp changed the working directory.
    // An existing folder is no error here.
    fs::create_directory(drive_);
    Insert(1);
  }
  void Insert(int volume) {
    // Emptying the drive first leaves one disk in it at a time. Volumes count from 1, so volume
    // must lie between 1 and staged_.size().
    for (const auto& e : fs::directory_iterator(drive_)) fs::remove(e.path());
    fs::copy_file(staged_[volume - 1], fs::path(drive_) / fs::path(staged_[volume - 1]).filename());
  }
  std::string FloppyBase() const { return drive_ + "/LEDG199812"; }

  std::vector<std::string> staged_;
  std::string drive_;
};
#endif

}  // namespace

TEST(DosSize, ReadsDecimalTextLikeAtoiAndSaturatesOutsideThirtyTwoBits) {
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is not a digit. A sign must touch its digits: "- 5" gives 0. Values beyond the range stick at
  // its ends, so "2147483648" gives 2147483647 instead of wrapping; only sums wrap, as the next
  // test shows.
  const struct {
    const char* text;
    int32_t size;
  } cases[] = {
      {"0", 0},
      {"700", 700},
      {"  +12abc", 12},
      {"\t\n\v\f\r 7", 7},
      {"-5", -5},
      {"12 34", 12},
      {"0000000000000012", 12},
      {"", 0},
      {"abc", 0},
      {"+", 0},
      {"- 5", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(vamor::dosconv::ReadDosSize(c.text), c.size) << '"' << c.text << '"';
}

TEST(DosSize, RunningTotalsWrapModuloTwoToThe32) {
  using vamor::dosconv::AddDosSizes;
  EXPECT_EQ(AddDosSizes(700, -5), 695);
  EXPECT_EQ(AddDosSizes(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(AddDosSizes(INT32_MIN, -1), INT32_MAX);
  // INT32_MAX twice is 4294967294, which reads as -2 in 32 bits; adding 2 gives 0.
  // SizesPastThirtyTwoBitsSaturateAndTheirSumWraps uses the same sum in a whole directory.
  EXPECT_EQ(AddDosSizes(AddDosSizes(INT32_MAX, INT32_MAX), 2), 0);
}

TEST(DosVolumeName, AtLeastThreeDigitsAndNoUpperLimit) {
  const struct {
    // Three digits is a minimum width, not a limit: 9 is padded to .009, while 1000 keeps its four
    // digits.
    int volume;
    const char* name;
  } cases[] = {{1, "S199812.001"},  {2, "S199812.002"},   {9, "S199812.009"},   {10, "S199812.010"},
               {99, "S199812.099"}, {100, "S199812.100"}, {999, "S199812.999"}, {1000, "S199812.1000"},
               {12345, "S199812.12345"}};
  for (const auto& c : cases) EXPECT_STREQ(vamor::dosconv::DosVolumeName("S199812", c.volume), c.name);
}

TEST_F(DosConvTest, ThreeVolumesGiveAllFourMembersByteForByte) {
  const FourMembers m;
  dosfixture::WriteVolumes(Base(), m.set, {1000, 1000});
  // The result is a bit mask of the members written: YE 1, PZ 2, ZZ 4 and YES 8, so 15 means all
  // four. Failures are negative and cannot be confused with a mask.
  ASSERT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), 15);
  EXPECT_EQ(ReadFile(Temp("YE199812.TMP")), m.ye);
  EXPECT_EQ(ReadFile(Temp("PZ199812.TMP")), m.pz);
  EXPECT_EQ(ReadFile(Temp("ZZ199812.TMP")), m.zz);
  EXPECT_EQ(ReadFile(Temp("YES.TMP")), m.yes);
  EXPECT_EQ(TempFiles(), (std::set<std::string>{"YE199812.TMP", "PZ199812.TMP", "ZZ199812.TMP", "YES.TMP"}))
      << "the joined-data file is deleted after success";
  EXPECT_TRUE(sink_.shown.empty()) << "no prompt off drive A:";
}

TEST_F(DosConvTest, VolumeFilesAreOnlyRead) {
  const FourMembers m;
  const auto paths = dosfixture::WriteVolumes(Base(), m.set, {1000, 1000});
  // The expected bytes are built again from the set rather than read back from disk, so they do
  // not depend on the files under test.
  const auto before = dosfixture::VolumeBytes(m.set, {1000, 1000});
  ASSERT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), 15);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ReadFile(paths[i]), before[i]) << paths[i];
}

TEST_F(DosConvTest, BasePathShorterThanTenBytesIsRefused) {
  EnterWorkDir();
  // Because this volume 1 exists, -1 can only come from the length check; a search for the file
  // would not have failed with -2.
  WriteFile("LEDG19981.001", FourMembers().set.Head());  // a 9-byte base path whose volume exists
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, nullptr), -1);
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, ""), -1);
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, "LEDG19981"), -1);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DosConvTest, TenByteBasePathTakesYearAndMonthAsTheyStand) {
  EnterWorkDir();
  const std::string ye = Bytes(30, 7), yes = Bytes(20, 8);
  DosSet set;
  // With year 1998 and month XY, the lower-case first entry matches and YE199812.LIB does not. Its
  // 5 bytes still count towards the offsets, so YES starts at 35. The mask is 1 + 8 = 9, and the
  // output name is in capitals.
  set.Member("ye1998xy.lib", ye).Member("YE199812.LIB", Bytes(5, 9)).Member("YES.LIB", yes);
  dosfixture::WriteVolumes("ABCD1998XY", set, {});
  // Bytes 5 to 8 are the year and 9 to 10 the month, letters or not.
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, "ABCD1998XY"), 9);
  EXPECT_EQ(ReadFile(Temp("YE1998XY.TMP")), ye);
  EXPECT_EQ(ReadFile(Temp("YES.TMP")), yes);
}

TEST_F(DosConvTest, DirectoryEntriesMatchTheMemberTable) {
  const std::string a = Bytes(12, 11), b = Bytes(600, 12), c = Bytes(12, 13), d = Bytes(10, 14);
  struct MatchCase {
    const char* what;
    DosSet set;
    int mask;
    std::map<std::string, std::string> outputs;
  };
  // Offsets are running sums of the entry sizes, matched or not. In the NUL case YES counts 0, so
  // PZ also starts at 0 and receives c, the first 12 joined bytes. In the full-field case, reading
  // on into the tail would turn 12 into 1299. In the negative case the offset goes 0, 10, 10, 5,
  // so ZZ gets bytes 5 to 9 of README's data.
  const MatchCase cases[] = {
      {"white space around the name and lower case", DosSet().Member("  yes.lib  ", a).Member("pz199812.lib", b),
       10, {{"YES.TMP", a}, {"PZ199812.TMP", b}}},
      {"of two entries for one member the later wins", DosSet().Member("YES.LIB", b).Member("YES.LIB", a), 8,
       {{"YES.TMP", a}}},
      {"a size without digits counts 0 and moves no offset",
       DosSet().Entry("PZ199812.LIB", "none").Entry("README.TXT", "").Member("YES.LIB", a), 8, {{"YES.TMP", a}}},
      {"a NUL in the name field ends the entry: size 0",
       DosSet().Raw(DirEntry(std::string("YES.LIB\0    ", 12), "12"), c).Member("PZ199812.LIB", a), 2,
       {{"PZ199812.TMP", c}}},
      {"the size text stops at its digits", DosSet().Entry("YES.LIB", "  +12abc", a).Member("ZZ199812.LIB", b), 12,
       {{"YES.TMP", a}, {"ZZ199812.TMP", b}}},
      {"a full size field ends before byte 28",
       DosSet().Raw(DirEntry("YES.LIB", "0000000000000012", "99"), a).Member("ZZ199812.LIB", b), 12,
       {{"YES.TMP", a}, {"ZZ199812.TMP", b}}},
      {"sizes 0 and below are skipped; a negative one moves later offsets back",
       DosSet()
           .Member("README.TXT", d)
           .Entry("YE199812.LIB", "0")
           .Entry("PZ199812.LIB", "-5")
           .Entry("ZZ199812.LIB", "5"),
       4, {{"ZZ199812.TMP", d.substr(5, 5)}}},
      {"no member named", DosSet().Member("README.TXT", b), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // The cut at 500 makes the sets that hold the 600-byte b span two volumes; the shorter ones
    // fit in volume 1.
    dosfixture::WriteVolumes(Base(), c.set, {500});
    EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), c.mask);
    std::set<std::string> expectedFiles;
    for (const auto& [name, bytes] : c.outputs) {
      expectedFiles.insert(name);
      EXPECT_EQ(ReadFile(Temp(name)), bytes) << name;
    }
    // Comparing the whole set also shows that the joined-data file is gone and that no unsought or
    // skipped entry left an output.
    EXPECT_EQ(TempFiles(), expectedFiles);
  }
}

TEST_F(DosConvTest, SizesPastThirtyTwoBitsSaturateAndTheirSumWraps) {
  // INT32_MAX + INT32_MAX + 2 wraps to a total of 0: volume 1 is enough, and
  // the first member, far larger than the data, is cut at its end.
  const std::string data = Bytes(50, 21);
  DosSet set;
  set.Entry("YE199812.LIB", "99999999999", data).Entry("PZ199812.LIB", "99999999999").Entry("ZZ199812.LIB", "2");
  dosfixture::WriteVolumes(Base(), set, {});
  // The cut member makes the call fail with -4, yet the 50 bytes that were there stay in its
  // output file.
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), -4);
  EXPECT_EQ(ReadFile(Temp("YE199812.TMP")), data);
}

TEST_F(DosConvTest, FailureCodes) {
  const FourMembers m;
  // Returns the volume paths, so a case can damage one by index: [1] is volume 2.
  const auto writeSet = [&] { return dosfixture::WriteVolumes(Base(), m.set, {1000, 1000}); };
  const std::string head = m.set.Head();
  const std::set<std::string> joinedOnly = {kJoined};
  struct FailureCase {
    const char* what;
    // Runs after Reset and just before the call, so each case starts from empty folders and adds
    // one situation of its own.
    std::function<void()> arrange;
    int code;
    std::set<std::string> left;  // regular files in the temporary directory afterwards
  };
  std::vector<FailureCase> cases = {
      {"no volume 1", [] {}, -2, {}},
      {"volume 1 ends in the lead record", [&] { WriteFile(Base() + ".001", head.substr(0, 20)); }, -4, {}},
      {"volume 1 ends in directory entry 5", [&] { WriteFile(Base() + ".001", head.substr(0, 30 + 4 * 30 + 10)); },
       -4, {}},
      {"volume 1 ends one byte before its data", [&] { WriteFile(Base() + ".001", head.substr(0, 899)); }, -4, {}},
      {"no temporary directory",
       [&] {
         writeSet();
         PointTempAt(root_ / "missing");
       },
       -5, {}},
      {"a directory stands at the joined-data name",
       [&] {
         writeSet();
         fs::create_directory(Temp(kJoined));
       },
       -5, {}},
      {"the directory is read before the joined-data file is made",
       [&] {
         // Two faults at once: the 100 bytes end inside the third directory entry, and the
         // temporary directory does not exist. Getting -4 rather than -5 fixes which step comes
         // first.
         WriteFile(Base() + ".001", head.substr(0, 100));
         PointTempAt(root_ / "missing");
       },
       -4, {}},
      {"volume 2 missing off drive A:", [&] { fs::remove(writeSet()[1]); }, -6, joinedOnly},
      {"volume 3 missing off drive A:", [&] { fs::remove(writeSet()[2]); }, -6, joinedOnly},
      {"a member's output name is taken by a directory",
       [&] {
         // YE is written before PZ is tried, so its finished output remains along with the joined
         // data.
         writeSet();
         fs::create_directory(Temp("PZ199812.TMP"));
       },
       -5, {kJoined, "YE199812.TMP"}},
      {"a negative offset cannot be sought",
       [&] { dosfixture::WriteVolumes(Base(), DosSet().Entry("README.TXT", "-100").Member("YES.LIB", "12345"), {}); },
       -4, {kJoined, "YES.TMP"}},
      {"a member past the end of the joined data",
       [&] {
         // YES is placed at offset 200 while the joined data has only 15 bytes. The last entry
         // brings the total back to 200 + 5 - 190 = 15, so joining itself succeeds and the failure
         // comes from the extraction, after YES.TMP was created.
         dosfixture::WriteVolumes(
             Base(), DosSet().Entry("A.DAT", "200").Entry("YES.LIB", "5", Bytes(15, 1)).Entry("B.DAT", "-190"), {});
       },
       -4, {kJoined, "YES.TMP"}},
  };
#ifdef __linux__
  // A volume that opens but whose data cannot be read: this process's memory
  // file has nothing mapped at offset 900, and reading there fails (EIO).
  cases.push_back({"volume 2 cannot be read",
                   [&] {
                     const auto paths = writeSet();
                     fs::remove(paths[1]);
                     fs::create_symlink("/proc/self/mem", paths[1]);
                   },
                   -7, joinedOnly});
#endif
#ifndef _WIN32
  // A fixed name in a shared directory: a link planted there is not followed.
  cases.push_back({"a symbolic link stands at the joined-data name",
                   [&] {
                     writeSet();
                     // The link's target lies outside the temporary directory, so TempFiles stays
                     // empty and the target survives the Reset of any later case. It is read back
                     // after the loop.
                     WriteFile((root_ / "victim").string(), "keep");
                     fs::create_symlink(root_ / "victim", Temp(kJoined));
                   },
                   -5, {}});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    c.arrange();
    EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), c.code);
    EXPECT_EQ(TempFiles(), c.left);
    EXPECT_TRUE(sink_.shown.empty());
  }
#ifndef _WIN32
  EXPECT_EQ(ReadFile((root_ / "victim").string()), "keep");
#endif
}

TEST_F(DosConvTest, NegativeSizeEndsTheDataEarlyAndTheMemberIsCut) {
  // The total (100 - 90 = 10) is reached within volume 1, so the joined data
  // ends there although the first member claims 100 bytes.
  const std::string ye = Bytes(100, 31);
  DosSet set;
  set.Entry("YE199812.LIB", "100", ye).Entry("README.TXT", "-90").Member("PZ199812.LIB", Bytes(20, 32));
  // Volume 1 carries 60 of the 120 joined bytes and volume 2 the other 60. YE claims 100 and gets
  // 60, and PZ is not attempted after that failure.
  dosfixture::WriteVolumes(Base(), set, {60});
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), -4);
  EXPECT_EQ(ReadFile(Temp("YE199812.TMP")), ye.substr(0, 60));
  EXPECT_EQ(TempFiles(), (std::set<std::string>{kJoined, "YE199812.TMP"}));
  EXPECT_EQ(ReadFile(Temp(kJoined)), ye.substr(0, 60)) << "volume 2 was not joined";
}

TEST_F(DosConvTest, JoiningStopsAfterTheVolumeThatReachesTheTotal) {
  const std::string yes = Bytes(1000, 41);
  const struct {
    const char* what;
    std::string trailing;  // joined data after the member
    std::vector<size_t> dataSizes;
    // Volumes beyond this count are deleted before the call. Off drive A: a volume that is needed
    // but absent gives -6, so a result of 8 shows that none of them was asked for.
    size_t volumesOnDisk;
  } cases[] = {
      {"total reached inside volume 2, more bytes after it", Bytes(300, 42), {600, 1000}, 2},
      {"total reached exactly at the end of volume 1", "", {1000, 0}, 1},
      {"total reached inside volume 1", Bytes(5000, 43), {1200, 100}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    DosSet set;
    set.Member("YES.LIB", yes);
    // Added to the data without a directory entry, so the total stays 1000. The first case then
    // has 600 bytes in volume 1 and 700 in volume 2, 300 of them past the total.
    set.joined += c.trailing;
    const auto paths = dosfixture::WriteVolumes(Base(), set, c.dataSizes);
    for (size_t i = c.volumesOnDisk; i < paths.size(); ++i) fs::remove(paths[i]);
    EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), 8);
    EXPECT_EQ(ReadFile(Temp("YES.TMP")), yes);
  }
}

TEST_F(DosConvTest, SetWithoutMembersAndTotalZeroReadsOnlyVolume1) {
  DosSet set;
  set.Entry("README.TXT", "0");
  dosfixture::WriteVolumes(Base(), set, {});  // no volume 2 anywhere
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), 0);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DosConvTest, VolumesPastNineAndNinetyNineAreFound) {
  // 101 volumes of one data byte each: .009, .010, .099, .100 and .101.
  const std::string yes = Bytes(101, 51);
  DosSet set;
  set.Member("YES.LIB", yes);
  // Parentheses are needed here: 100 elements of value 1. Braces would give the two sizes 100 and
  // 1. The last byte goes into volume 101, the one added for the remainder.
  const auto paths = dosfixture::WriteVolumes(Base(), set, std::vector<size_t>(100, 1));
  ASSERT_EQ(paths.size(), 101u);
  ASSERT_EQ(paths[99], Base() + ".100");
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), 8);
  EXPECT_EQ(ReadFile(Temp("YES.TMP")), yes);
}

TEST_F(DosConvTest, FirstVolumeThatExistsButDoesNotOpenGivesMinus3) {
  const std::string name = Base() + ".001";
  std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"a directory", [&] { fs::create_directory(name); }},
  };
#ifndef _WIN32
  ways.push_back({"a link to nothing", [&] { fs::create_symlink("no-such-volume", name); }});
#endif
  for (const auto& [what, make] : ways) {
    SCOPED_TRACE(what);
    Reset();
    make();
    // Guards the premise: the name must count as present, even for a link to nothing, or the call
    // would be expected to end with -2 instead of -3.
    ASSERT_TRUE(vamor::platform::Exists(name.c_str()));
    EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, Base().c_str()), -3);
    EXPECT_TRUE(TempFiles().empty());
  }
}

#ifndef _WIN32

TEST_F(DosConvFloppyTest, PromptsBeforeEachFurtherDiskInEitherCase) {
  const FourMembers m;
  for (const char* drive : {"a:", "A:"}) {
    SCOPED_TRACE(drive);
    Reset();
    Stage(m.set, {1000, 1000}, drive);
    sink_.answers = {vamor::kIdOk, vamor::kIdOk};
    // Message 0 asks for disk 2 and message 1 for disk 3, hence index + 2. Stage has already put
    // disk 1 in the drive, and it is read without a prompt.
    sink_.beforeAnswer = [&](size_t index) { Insert(static_cast<int>(index) + 2); };
    ASSERT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), 15);
    ASSERT_EQ(sink_.shown.size(), 2u);
    // Year and month are taken from the base path, and the number is that of the volume wanted.
    EXPECT_EQ(sink_.shown[0].text, "请插入1998年12月第2张备份盘！");
    EXPECT_EQ(sink_.shown[1].text, "请插入1998年12月第3张备份盘！");
    for (const auto& s : sink_.shown) {
      EXPECT_EQ(s.caption, "信息");
      EXPECT_EQ(s.style, kPromptStyle);
    }
    EXPECT_EQ(ReadFile(Temp("PZ199812.TMP")), m.pz);
    EXPECT_EQ(ReadFile(Temp("ZZ199812.TMP")), m.zz);
    EXPECT_EQ(TempFiles().count(kJoined), 0u);
  }
}

TEST_F(DosConvFloppyTest, OkWithoutTheDiskShowsTheSamePromptAgain) {
  const FourMembers m;
  Stage(m.set, {1000, 1000}, "a:");
  sink_.answers = {vamor::kIdOk, vamor::kIdOk, vamor::kIdOk, vamor::kIdOk};
  // First OK with disk 1 still in the drive, the second after removing it.
  sink_.beforeAnswer = [&](size_t index) {
    // At the first prompt nothing changes, so disk 1 is still in the drive; at the second the
    // drive becomes empty. Only the third prompt brings disk 2, so that text appears three times
    // before disk 3 is requested.
    if (index == 1) fs::remove(fs::path(drive_) / "LEDG199812.001");
    if (index == 2) Insert(2);
    if (index == 3) Insert(3);
  };
  ASSERT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), 15);
  EXPECT_EQ(sink_.Texts(), (std::vector<std::string>{"请插入1998年12月第2张备份盘！", "请插入1998年12月第2张备份盘！",
                                                     "请插入1998年12月第2张备份盘！", "请插入1998年12月第3张备份盘！"}));
  EXPECT_EQ(ReadFile(Temp("YE199812.TMP")), m.ye);
}

TEST_F(DosConvFloppyTest, PromptComesEvenWhenTheDiskIsAlreadyThere) {
  const FourMembers m;
  Stage(m.set, {1000, 1000}, "a:");
  // Disk 1 is already in the drive from Stage, so copying it again needs overwrite_existing.
  for (const auto& path : staged_) fs::copy_file(path, fs::path(drive_) / fs::path(path).filename(),
                                                 fs::copy_options::overwrite_existing);
  sink_.answers = {vamor::kIdOk, vamor::kIdOk};
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), 15);
  EXPECT_EQ(sink_.shown.size(), 2u);
}

TEST_F(DosConvFloppyTest, CancelGivesMinus6AndLeavesTheJoinedData) {
  const FourMembers m;
  Stage(m.set, {1000, 1000}, "a:");
  sink_.answers = {vamor::kIdOk, vamor::kIdCancel};
  // Disk 2 goes in at the first prompt and is joined; the second prompt is cancelled, which ends
  // the call like an absent volume off drive A:.
  sink_.beforeAnswer = [&](size_t index) {
    if (index == 0) Insert(2);
  };
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), -6);
  EXPECT_EQ(sink_.Texts(), (std::vector<std::string>{"请插入1998年12月第2张备份盘！", "请插入1998年12月第3张备份盘！"}));
  EXPECT_EQ(TempFiles(), (std::set<std::string>{kJoined}));
  EXPECT_EQ(ReadFile(Temp(kJoined)), m.set.joined.substr(0, 2000)) << "volumes 1 and 2 joined";
}

TEST_F(DosConvFloppyTest, StopRuleAsksForNoDiskAfterTheTotal) {
  DosSet set;
  const std::string yes = Bytes(1000, 61);
  set.Member("YES.LIB", yes);
  set.joined += Bytes(300, 62);
  Stage(set, {600, 1000}, "a:");  // a third disk exists in the stage but is never asked for
  // The second OK is a spare. A needless prompt would then show up in the text list rather than
  // just end the call through Cancel.
  sink_.answers = {vamor::kIdOk, vamor::kIdOk};
  sink_.beforeAnswer = [&](size_t index) { Insert(static_cast<int>(index) + 2); };
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), 8);
  EXPECT_EQ(sink_.Texts(), (std::vector<std::string>{"请插入1998年12月第2张备份盘！"}));
  EXPECT_EQ(ReadFile(Temp("YES.TMP")), yes);
}

TEST_F(DosConvFloppyTest, OtherDrivesNeverPrompt) {
  const FourMembers m;
  Stage(m.set, {1000, 1000}, "b:");
  // Only disk 1 is in the folder, so the search for volume 2 fails at once, with no chance to
  // change disks.
  EXPECT_EQ(vamor::ZwDosToWin({vamor::BoundEvents()}, FloppyBase().c_str()), -6);
  EXPECT_TRUE(sink_.shown.empty());
}

#endif  // !_WIN32
