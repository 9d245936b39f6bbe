// ZwDosToWin through the DLL with drive A: mapped to a folder (see
// dosconv_host_test.cmake). A watcher thread plays the person at the drive:
// it finds each disk prompt of the calling thread, reads it, changes the
// disk in A: and presses a button.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/host.h"
#include "tests/native/dos_set_fixture.h"

namespace {

using dosfixture::Bytes;
using dosfixture::DosSet;
using dosfixture::ReadFile;

// Converts a backup set spread over several volumes through the ZwDosToWin export, with the files
// in A: standing for the inserted disk. SetUp writes the volumes to a staging folder, points the
// temporary directory at a private one and inserts volume 1. Convert then blocks on the test
// thread at each prompt, while PersonAtTheDrive, on its own thread, records the prompt, lets the
// test's callback swap volumes and posts the button. Finish joins that thread and hands over the
// prompts, after which the tests check the result, the texts and the files in the temporary
// directory.
constexpr const char* kDrive = "A:\\";
constexpr const char* kFloppyBase = "A:\\LEDG199812";
constexpr const char* kJoined = "VXZwBfDosToWin.tmp";

struct Prompt {
  std::string caption;
  std::string text;
  bool okAndCancel = false;
  bool ownerless = false;
};

BOOL CALLBACK FindDialogOfThread(HWND window, LPARAM found) {
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  // #32770 is the window class of standard dialogs, message boxes included.
  if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindStaticText(HWND child, LPARAM text) {
  char cls[32] = {};
  char buffer[256] = {};
  GetClassNameA(child, cls, sizeof cls);
  // Statics without text, such as the one holding the box's icon, are passed over.
  if (_stricmp(cls, "Static") == 0 && GetWindowTextA(child, buffer, sizeof buffer) > 0) {
    *reinterpret_cast<std::string*>(text) = buffer;
    return FALSE;
  }
  return TRUE;
}

// The message box's text: the static of id 0xFFFF, else the first static
// that holds text.
std::string BoxText(HWND box) {
  char buffer[256] = {};
  if (GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer) > 0) return buffer;
  std::string text;
  EnumChildWindows(box, FindStaticText, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Answers the message boxes of one thread from another thread until stopped.
class PersonAtTheDrive {
 public:
  // act(index) changes the disk if it likes and returns IDOK or IDCANCEL.
  PersonAtTheDrive(DWORD thread, std::function<int(size_t)> act)
      : thread_(thread), act_(std::move(act)), watcher_([this] { Watch(); }) {}
  // Destroying a std::thread that is still joinable would terminate the process, so the destructor
  // finishes it even when the test did not.
  ~PersonAtTheDrive() { Finish(); }

  // Stops watching; returns the prompts seen, in order.
  std::vector<Prompt> Finish() {
    stop_ = true;
    // A second call finds nothing to join and returns the same prompts, so an explicit Finish
    // followed by the destructor is fine. Reading prompts_ after the join needs no lock.
    if (watcher_.joinable()) watcher_.join();
    return prompts_;
  }

 private:
  void Watch() {
    while (!stop_) {
      HWND box = nullptr;
      EnumThreadWindows(thread_, FindDialogOfThread, reinterpret_cast<LPARAM>(&box));
      if (!box) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      Prompt p;
      char caption[64] = {};
      GetWindowTextA(box, caption, sizeof caption);
      p.caption = caption;
      p.text = BoxText(box);
      p.okAndCancel = GetDlgItem(box, IDOK) && GetDlgItem(box, IDCANCEL);
      p.ownerless = GetWindow(box, GW_OWNER) == nullptr;
      prompts_.push_back(p);
      // The index counts from 0: the first prompt gives act_(0). The disk is changed before the
      // button is posted, so the DLL finds it once the box closes.
      const int button = act_(prompts_.size() - 1);
      // Posted rather than sent, so this thread does not wait for the box to handle it. The loop
      // below then waits for the box to vanish; otherwise the next pass would record the same box
      // again.
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      while (!stop_ && IsWindow(box)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  DWORD thread_;
  std::function<int(size_t)> act_;
  std::vector<Prompt> prompts_;
  std::atomic<bool> stop_{false};
  // Declared last on purpose: members are initialised in this order, and the thread starts using
  // the others, stop_ included, as soon as it is constructed.
  std::thread watcher_;
};

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// Expects dir to end in a backslash, since names are simply appended. Subfolders are left alone.
void EmptyFolder(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + data.cFileName).c_str());
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Four members over three volumes, staged on drive C:; the temporary
// directory of this process (and so of the DLL) is a private one.
class DosConvHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetDriveTypeA(kDrive), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "drive A: is not mapped";
    char temp[MAX_PATH] = {};
    // Taken only once per process and shared by the tests, so the private directory never becomes
    // the base of another one.
    if (savedTemp_.empty()) {
      GetTempPathA(MAX_PATH, temp);
      savedTemp_ = temp;
    }
    stage_ = savedTemp_ + "vamor-dosconv-stage\\";
    temp_ = savedTemp_ + "vamor-dosconv-temp\\";
    for (const std::string& dir : {stage_, temp_}) {
      CreateDirectoryA(dir.c_str(), nullptr);
      EmptyFolder(dir);
    }
    EmptyFolder(kDrive);
    // GetTempPathA looks at TMP before TEMP. Both are set, and the check below confirms that the
    // new directory is really in force before a conversion writes there.
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    char check[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, check);
    ASSERT_EQ(WithSlash(check), temp_);

    // README.TXT travels in the set as a fifth member, but it is not among the four files that
    // ExpectAllFourMembers looks for.
    set_.Member("YE199812.LIB", ye_)
        .Member("README.TXT", Bytes(40, 2))
        .Member("PZ199812.LIB", pz_)
        .Member("ZZ199812.LIB", zz_)
        .Member("YES.LIB", yes_);
    // The members alone hold 700 + 40 + 1500 + 513 + 1 = 2754 bytes, more than two volumes of 1000
    // can take, so a third is needed.
    volumes_ = dosfixture::WriteVolumes(stage_ + "LEDG199812", set_, {1000, 1000});
    // Volume 1 is already in the drive when a test starts, so the first prompt asks for volume 2.
    Insert(1);
  }

  void TearDown() override {
    SetEnvironmentVariableA("TMP", savedTemp_.c_str());
    SetEnvironmentVariableA("TEMP", savedTemp_.c_str());
    EmptyFolder(kDrive);
  }

  // Takes the disk out of A: and puts volume n in.
  void Insert(int volume) {
    // Emptied first, so that A: never holds two volumes at once and the DLL cannot go on without a
    // prompt.
    EmptyFolder(kDrive);
    const std::string name = dosfixture::VolumeName("LEDG199812", volume);
    ASSERT_TRUE(CopyFileA((stage_ + name).c_str(), (std::string(kDrive) + name).c_str(), FALSE)) << name;
  }

  // Calls the export as a host does and checks that it balanced the stack.
  int Convert(const char* basePath) {
    const DWORD args[] = {reinterpret_cast<DWORD>(basePath)};
    // Starts at a wrong value, so a delta that was never written fails the check.
    int delta = -1;
    const int result = host::CallCheckingStack(host::Export("ZwDosToWin"), args, 1, &delta);
    EXPECT_EQ(delta, 0);
    return result;
  }

  void ExpectAllFourMembers() {
    // Each converted member keeps its stem and gets the extension TMP, with contents identical to
    // the member's.
    EXPECT_EQ(ReadFile(temp_ + "YE199812.TMP"), ye_);
    EXPECT_EQ(ReadFile(temp_ + "PZ199812.TMP"), pz_);
    EXPECT_EQ(ReadFile(temp_ + "ZZ199812.TMP"), zz_);
    EXPECT_EQ(ReadFile(temp_ + "YES.TMP"), yes_);
    EXPECT_FALSE(FileExists(temp_ + kJoined)) << "the joined-data file is deleted after success";
  }

  static std::vector<std::string> Texts(const std::vector<Prompt>& prompts) {
    std::vector<std::string> texts;
    for (const auto& p : prompts) texts.push_back(p.text);
    return texts;
  }

  const std::string ye_ = Bytes(700, 1), pz_ = Bytes(1500, 3), zz_ = Bytes(513, 4), yes_ = Bytes(1, 5);
  DosSet set_;
  std::vector<std::string> volumes_;
  std::string stage_, temp_;
  static std::string savedTemp_;
};

std::string DosConvHost::savedTemp_;

}  // namespace

TEST_F(DosConvHost, PromptsForEachDiskOnDriveAAndConvertsAllFour) {
  int result = 0;
  std::vector<Prompt> prompts;
  {
    PersonAtTheDrive person(GetCurrentThreadId(), [&](size_t index) {
      // Prompt 0 gets volume 2 and prompt 1 gets volume 3.
      Insert(static_cast<int>(index) + 2);
      return IDOK;
    });
    result = Convert(kFloppyBase);
    prompts = person.Finish();
  }
  EXPECT_EQ(result, 15);
  ASSERT_EQ(Texts(prompts), (std::vector<std::string>{"请插入1998年12月第2张备份盘！", "请插入1998年12月第3张备份盘！"}));
  for (const auto& p : prompts) {
    EXPECT_EQ(p.caption, "信息");
    EXPECT_TRUE(p.okAndCancel);
    EXPECT_TRUE(p.ownerless);
  }
  ExpectAllFourMembers();
}

TEST_F(DosConvHost, OkWithoutChangingTheDiskShowsTheSamePromptAgain) {
  int result = 0;
  std::vector<Prompt> prompts;
  {
    // Prompt 0 changes nothing, prompt 1 brings volume 2 and prompt 2 volume 3, which makes three
    // prompts with the first text repeated.
    PersonAtTheDrive person(GetCurrentThreadId(), [&](size_t index) {
      if (index == 1) Insert(2);  // the first OK leaves disk 1 in the drive
      if (index == 2) Insert(3);
      return IDOK;
    });
    result = Convert("a:\\LEDG199812");  // lower case: still drive A:
    prompts = person.Finish();
  }
  EXPECT_EQ(result, 15);
  EXPECT_EQ(Texts(prompts), (std::vector<std::string>{"请插入1998年12月第2张备份盘！", "请插入1998年12月第2张备份盘！",
                                                      "请插入1998年12月第3张备份盘！"}));
  ExpectAllFourMembers();
}

TEST_F(DosConvHost, CancelGivesMinus6AndLeavesTheJoinedData) {
  int result = 0;
  std::vector<Prompt> prompts;
  {
    PersonAtTheDrive person(GetCurrentThreadId(), [&](size_t index) {
      if (index == 0) Insert(2);
      // The first prompt is met with volume 2 and OK, the second is cancelled, so volume 3 is
      // never read.
      return index == 0 ? IDOK : IDCANCEL;
    });
    result = Convert(kFloppyBase);
    prompts = person.Finish();
  }
  EXPECT_EQ(result, -6);
  EXPECT_EQ(Texts(prompts), (std::vector<std::string>{"请插入1998年12月第2张备份盘！", "请插入1998年12月第3张备份盘！"}));
  // Two volumes of 1000 bytes each had been joined by then, hence the first 2000 bytes.
  EXPECT_EQ(ReadFile(temp_ + kJoined), set_.joined.substr(0, 2000)) << "volumes 1 and 2 joined";
  EXPECT_FALSE(FileExists(temp_ + "YES.TMP"));
}

TEST_F(DosConvHost, OffDriveANoPromptIsShown) {
  int result = 0;
  std::vector<Prompt> prompts;
  {
    // Should a prompt appear after all, it is cancelled and recorded, so the test fails instead of
    // hanging.
    PersonAtTheDrive person(GetCurrentThreadId(), [](size_t) { return IDCANCEL; });
    // The staging folder holds the volumes side by side, so there is no disk to change.
    result = Convert((stage_ + "LEDG199812").c_str());
    prompts = person.Finish();
  }
  EXPECT_EQ(result, 15);
  EXPECT_TRUE(prompts.empty());
  ExpectAllFourMembers();
}
