// Backup to floppy disks in drive A: and back, as a person at the machine
// does it: at each disk prompt the disks written so far are taken out of the
// drive and put on a shelf, and for the restore each one is put back when it
// is asked for. Drive A: is a 1440 KB file system where the machine allows
// mounting one (see scripts/floppy-drive); then a volume too big for a disk
// fills it up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup_files.h"
#include "support/bind.h"
#include "support/host.h"
#include "support/msgbox_watcher.h"
#include "support/watcher.h"

namespace {

using backup_files::ReadBytes;
using backup_files::TempPath;
using backup_files::WriteBytes;

const std::string kDrive = "A:\\";
constexpr ULONGLONG kFloppyBytes = 1440 * 1024;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Drive A: mapped to the floppy directory for the whole program, and given
// back afterwards; whether it is a real 1440 KB disk.
class FloppyDrive : public ::testing::Environment {
 public:
  static bool mapped;
  static bool realDisk;
  static ULONGLONG totalBytes;

  void SetUp() override {
    const std::string dir = Env("VAMOR_FLOPPY"), source = Env("VAMOR_SOURCE");
    if (dir.empty() || source.empty()) {
      std::printf("floppy: VAMOR_FLOPPY or VAMOR_SOURCE not set; the floppy tests are skipped\n");
      return;
    }
    mapped = host::RunUnix(source + "/scripts/floppy-drive map " + dir) == 0 &&
             GetFileAttributesA(kDrive.c_str()) != INVALID_FILE_ATTRIBUTES;
    ULARGE_INTEGER available, total, free;
    if (mapped && GetDiskFreeSpaceExA(kDrive.c_str(), &available, &total, &free)) totalBytes = total.QuadPart;
    realDisk = totalBytes > 0 && totalBytes <= kFloppyBytes;
    std::printf("floppy: drive A: is %s (%s), %llu bytes in all\n", dir.c_str(),
                realDisk ? "a real 1440 KB file system" : "a plain directory, not a small disk",
                static_cast<unsigned long long>(totalBytes));
  }
  void TearDown() override {
    if (mapped) host::RunUnix(Env("VAMOR_SOURCE") + "/scripts/floppy-drive unmap " + Env("VAMOR_FLOPPY"));
  }
};
bool FloppyDrive::mapped = false;
bool FloppyDrive::realDisk = false;
ULONGLONG FloppyDrive::totalBytes = 0;

const auto* const kFloppyEnvironment = ::testing::AddGlobalTestEnvironment(new FloppyDrive);

// The name of volume n of base SET, as the writer names them.
std::string VolumeName(const std::string& base, int n) {
  if (n == 1) return base + ".VXC";
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d", n - 1);
  return base + suffix;
}

// Moves every file from one directory to another (different drives).
std::vector<std::string> MoveAll(const std::string& from, const std::string& to) {
  std::vector<std::string> moved = backup_files::FileNames(from);
  for (const std::string& name : moved) {
    EXPECT_TRUE(MoveFileExA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(),
                            MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
        << name << ": " << GetLastError();
  }
  return moved;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (bytes.size() >= at + 4) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

struct Prompt {
  std::string caption, text;
  UINT style;
};

Prompt Notice(const std::string& text) { return {"信息", text, MB_OK | MB_ICONINFORMATION}; }

void ExpectBoxes(const std::vector<host::SeenBox>& seen, const std::vector<Prompt>& want) {
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("box " + std::to_string(i + 1) + ": " + host::Describe(seen[i]));
    EXPECT_EQ(seen[i].caption, want[i].caption);
    EXPECT_EQ(seen[i].text, want[i].text);
    EXPECT_EQ(seen[i].icon, host::IconOfStyle(want[i].style));
    EXPECT_EQ(seen[i].buttons, host::ButtonsOfStyle(want[i].style));
    EXPECT_EQ(seen[i].owner, nullptr);
  }
}

std::string Number(int n) { return std::to_string(n); }

class Floppy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FloppyDrive::mapped) GTEST_SKIP() << "drive A: could not be mapped";
    for (const std::string& name : backup_files::FileNames("A:")) DeleteFileA((kDrive + name).c_str());
    backup_files::FreshDir(shelf_);
  }
  void TearDown() override {
    for (const std::string& name : backup_files::FileNames("A:")) DeleteFileA((kDrive + name).c_str());
    backup_files::RemoveTree(shelf_);
  }

  const std::string shelf_ = TempPath("vamor-shelf");
  const DWORD thread_ = GetCurrentThreadId();
};

TEST_F(Floppy, DirectoryGoesOntoSeveralDisksAndComesBackByteForByte) {
  // A few MB, incompressible and compressible, with names in GBK and sizes
  // at the block and piece boundaries.
  const std::string source = TempPath("vamor-floppy-src"), restored = TempPath("vamor-floppy-restored");
  backup_files::FreshDir(source);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"账簿1998.dat", backup_files::RandomBytes(1100000, 21)},
      {"凭证.txt", backup_files::LedgerText(1300000, 22)},
      {"科目余额.dbf", backup_files::RandomBytes(1000000, 23)},
      {"固定资产.dbf", backup_files::RandomBytes(800000, 24)},
      {"报表.txt", backup_files::LedgerText(500000, 25)},
      {"空.txt", ""},
      {"one.bin", "x"},
      {"piece512.bin", backup_files::RandomBytes(512, 26)},
      {"block4096.bin", backup_files::RandomBytes(4096, 27)},
  };
  for (const auto& f : files) WriteBytes(source + "\\" + f.name, f.bytes);
  backup_files::FreshDir(restored);
  WriteBytes(restored + "\\stale.txt", "left from an earlier restore");

  const char* base = "SET";
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  int disk = 0;
  bool progressAtEveryPrompt = true;
  host::BoxPlayer backupPlayer([&](const host::SeenBox& box, HWND hwnd) {
    ++disk;
    progressAtEveryPrompt = progressAtEveryPrompt && host::FindTopLevel("备份") != nullptr;
    // The disk in the drive holds the volume before this one, already closed
    // and marked as followed by another.
    const std::vector<std::string> inDrive = backup_files::FileNames("A:");
    if (disk == 1) {
      EXPECT_TRUE(inDrive.empty()) << "prompt 1 with files in the drive";
    } else {
      EXPECT_EQ(inDrive, std::vector<std::string>{VolumeName(base, disk - 1)}) << "at prompt " << disk;
      EXPECT_EQ(Le32(ReadBytes(kDrive + VolumeName(base, disk - 1)), 0), 1u) << "MoreVolumes at prompt " << disk;
    }
    if (disk == 2) {
      if (HWND dlg = host::FindTopLevel("备份")) {
        const RECT d = host::WindowRect(dlg), b = host::WindowRect(hwnd);
        SetWindowPos(hwnd, nullptr, b.left, d.bottom + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(200);
      }
      host::Screenshot("floppy-backup-prompt-2");
    }
    MoveAll("A:", shelf_);
    return box.buttons.empty() ? IDOK : box.buttons.front();
  });
  const int zipped = zip(source.c_str(), (kDrive + base).c_str(), 1400, "正在备份到软盘...", 1);
  std::vector<host::SeenBox> seen = backupPlayer.Finish();
  ASSERT_EQ(zipped, 0);
  MoveAll("A:", shelf_);
  EXPECT_TRUE(progressAtEveryPrompt);
  EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty());

  const int volumes = static_cast<int>(backup_files::FileNames(shelf_).size());
  std::printf("floppy: the backup took %d disks\n", volumes);
  ASSERT_GE(volumes, 3) << "expected several disks";
  std::vector<Prompt> want;
  for (int n = 1; n <= volumes; ++n) {
    want.push_back(Notice("请放入第" + Number(n) + "张软盘进行备份..."));
    const std::string volume = ReadBytes(shelf_ + "\\" + VolumeName(base, n));
    SCOPED_TRACE("volume " + Number(n));
    EXPECT_LE(volume.size(), kFloppyBytes);
    EXPECT_EQ(Le32(volume, 0), n < volumes ? 1u : 0u);
    EXPECT_EQ(Le32(volume, 4), static_cast<uint32_t>(n));
  }
  ExpectBoxes(seen, want);

  // The restore: the first disk when asked for the first backup disk, then
  // each further one in place of the one in the drive.
  auto unzip = host::Bind<host::VamorUnZipFn>("VamorUnZip");
  int asked = 0;
  host::BoxPlayer restorePlayer([&](const host::SeenBox& box, HWND) {
    ++asked;
    MoveAll("A:", shelf_);
    const std::string volume = VolumeName(base, asked);
    EXPECT_TRUE(MoveFileExA((shelf_ + "\\" + volume).c_str(), (kDrive + volume).c_str(), MOVEFILE_COPY_ALLOWED))
        << volume;
    return box.buttons.empty() ? IDOK : box.buttons.front();
  });
  const int unzipped = unzip((kDrive + base).c_str(), restored.c_str(), "正在从软盘恢复...", 1);
  seen = restorePlayer.Finish();
  EXPECT_EQ(unzipped, 0);
  want = {Notice("请放入第1张备份软盘...")};
  for (int n = 2; n <= volumes; ++n) want.push_back(Notice("请放入第" + Number(n) + "张软盘进行恢复..."));
  ExpectBoxes(seen, want);
  EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty());

  std::vector<std::string> names;
  for (const auto& f : files) {
    names.push_back(f.name);
    EXPECT_TRUE(ReadBytes(restored + "\\" + f.name) == f.bytes) << f.name << " differs";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(backup_files::FileNames(restored), names) << "stale.txt must be gone, nothing else added";
  backup_files::RemoveTree(source);
  backup_files::RemoveTree(restored);
}

// A person who puts in the second disk of last week's backup (to the same
// name) when this week's second disk is asked for: the restore refuses it
// before anything of the target directory is touched, and the restore
// started again with the disks in order succeeds.
TEST_F(Floppy, ADiskOfAnotherBackupIsRefusedAndTheDisksInOrderRestore) {
  const std::string source = TempPath("vamor-floppy-order-src"), restored = TempPath("vamor-floppy-order-restored");
  const std::string older = TempPath("vamor-shelf-older");
  const char* base = "ORDER";
  backup_files::FreshDir(older);
  backup_files::FreshDir(restored);
  WriteBytes(restored + "\\mine.txt", "the user's own file");
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  // Last week's backup, then this week's, each onto disks put on a shelf.
  const struct {
    std::string shelf;
    uint32_t seed;
  } backups[] = {{older, 40}, {shelf_, 41}};
  for (const auto& b : backups) {
    backup_files::FreshDir(source);
    WriteBytes(source + "\\账簿.dat", backup_files::RandomBytes(2500000 + b.seed * 1000, b.seed));
    WriteBytes(source + "\\凭证.txt", backup_files::LedgerText(200000, b.seed + 1));
    host::BoxPlayer player([&](const host::SeenBox& box, HWND) {
      MoveAll("A:", b.shelf);
      return box.buttons.empty() ? IDOK : box.buttons.front();
    });
    const int zipped = zip(source.c_str(), (kDrive + base).c_str(), 1400, "正在备份到软盘...", 1);
    player.Finish();
    ASSERT_EQ(zipped, 0);
    MoveAll("A:", b.shelf);
  }
  const int disks = static_cast<int>(backup_files::FileNames(shelf_).size());
  ASSERT_GE(disks, 2) << "expected several disks";
  std::vector<std::string> inOrder;
  for (int n = 1; n <= disks; ++n) inOrder.push_back(shelf_);

  auto unzip = host::Bind<host::VamorUnZipFn>("VamorUnZip");
  const struct {
    const char* why;
    std::vector<std::string> shelves;  // where the disk put in at each prompt comes from
    int result;
  } rounds[] = {
      {"last week's disk 2 given for disk 2", {shelf_, older}, -2},
      {"this week's disks in order", inOrder, 0},
  };
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.why);
    size_t asked = 0;
    std::string lastShelf = shelf_;
    host::BoxPlayer player([&](const host::SeenBox& box, HWND) {
      if (box.caption == "信息" && asked < r.shelves.size()) {
        MoveAll("A:", lastShelf);
        lastShelf = r.shelves[asked];
        const std::string volume = VolumeName(base, static_cast<int>(++asked));
        EXPECT_TRUE(MoveFileExA((lastShelf + "\\" + volume).c_str(), (kDrive + volume).c_str(), MOVEFILE_COPY_ALLOWED))
            << volume;
      }
      return box.buttons.empty() ? IDOK : box.buttons.front();
    });
    const int result = unzip((kDrive + base).c_str(), restored.c_str(), "正在从软盘恢复...", 1);
    const std::vector<host::SeenBox> seen = player.Finish();
    MoveAll("A:", lastShelf);
    EXPECT_EQ(result, r.result);
    std::vector<Prompt> want = {Notice("请放入第1张备份软盘...")};
    for (int n = 2; n <= static_cast<int>(r.shelves.size()); ++n) {
      want.push_back(Notice("请放入第" + Number(n) + "张软盘进行恢复..."));
    }
    if (r.result != 0) {
      want.push_back({"错误", "文件格式不对！", MB_OK | MB_ICONERROR});
      EXPECT_EQ(backup_files::FileNames(restored), std::vector<std::string>{"mine.txt"});
      EXPECT_EQ(ReadBytes(restored + "\\mine.txt"), "the user's own file");
    } else {
      EXPECT_TRUE(ReadBytes(restored + "\\账簿.dat") == ReadBytes(source + "\\账簿.dat"));
      EXPECT_TRUE(ReadBytes(restored + "\\凭证.txt") == ReadBytes(source + "\\凭证.txt"));
      EXPECT_EQ(backup_files::FileNames(restored).size(), 2u);
    }
    ExpectBoxes(seen, want);
    EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty());
  }
  backup_files::RemoveTree(source);
  backup_files::RemoveTree(restored);
  backup_files::RemoveTree(older);
}

TEST_F(Floppy, VolumeLargerThanTheDiskFillsIt) {
  if (!FloppyDrive::realDisk) GTEST_SKIP() << "drive A: is a plain directory here: it never fills up";
  const std::string source = TempPath("vamor-floppy-big.bin");
  WriteBytes(source, backup_files::RandomBytes(2000000, 31));
  bool progressAtError = false;
  host::BoxPlayer player([&](const host::SeenBox& box, HWND) {
    if (box.caption == "错误") progressAtError = host::FindTopLevel("备份") != nullptr;
    return box.buttons.empty() ? IDOK : box.buttons.front();
  });
  auto zip = host::Bind<host::VamorZipFn>("VamorZip");
  const int result = zip(source.c_str(), (kDrive + "FULL").c_str(), 2000, "正在备份到软盘...", 0);
  const std::vector<host::SeenBox> seen = player.Finish();
  EXPECT_EQ(result, -3);
  ExpectBoxes(seen, {Notice("请放入第1张软盘进行备份..."), {"错误", "磁盘空间不够!", MB_OK | MB_ICONERROR}});
  EXPECT_TRUE(progressAtError) << "the window is up until the backup returns";
  EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty()) << "progress window left behind";
  // The volume being written stays, as full as the disk allowed.
  const std::string volume = ReadBytes(kDrive + "FULL.VXC");
  EXPECT_GT(volume.size(), 1000000u);
  EXPECT_LE(volume.size(), kFloppyBytes);
  DeleteFileA(source.c_str());
}

}  // namespace
