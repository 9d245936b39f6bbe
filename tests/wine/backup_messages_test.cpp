// VamorZip and VamorUnZip called by a host program as the accounting package
// calls them, on a hard disk: the message boxes that come up, their texts,
// captions, icons and buttons, the answers given, the results, what is left
// on disk, and that the boxes are task-modal without an owner.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

struct Box {
  const char* caption;
  const char* text;
  UINT style;  // button set and icon of MessageBoxA
};

// The texts, captions and styles that the writer and the reader prescribe.
const Box kNoSource = {"信息", "要备份文件不存在!", MB_OK | MB_ICONINFORMATION};
const Box kOverwriteVolume = {"问题", "该文件已存在，是否覆盖?", MB_YESNO | MB_ICONQUESTION};
const Box kNoArchive = {"错误", "要恢复的文件不存在！", MB_OK | MB_ICONERROR};
const Box kBadFormat = {"错误", "文件格式不对！", MB_OK | MB_ICONERROR};
const Box kOverwriteTarget = {"问题", "要恢复的文件已存在，是否覆盖?", MB_YESNO | MB_ICONQUESTION};

const std::string kSource = TempPath("vamor-msg-src.bin");
const std::string kSourceDir = TempPath("vamor-msg-dir");
const std::string kMissing = TempPath("vamor-msg-none.bin");
const std::string kArchive = TempPath("VMSG");
const std::string kNoSuchArchive = TempPath("VNONE");
const std::string kEmptyArchive = TempPath("VEMPTY");
const std::string kTarget = TempPath("vamor-msg-out.bin");

int Zip(const std::string& source, const std::string& archive, int volumeSize, int mode) {
  return host::Bind<host::VamorZipFn>("VamorZip")(source.c_str(), archive.c_str(), volumeSize, "正在备份...", mode);
}

int UnZip(const std::string& archive, const std::string& target, int mode) {
  return host::Bind<host::VamorUnZipFn>("VamorUnZip")(archive.c_str(), target.c_str(), "正在恢复...", mode);
}

// A fresh archive of kSource, made where no volume exists: no box comes up.
void MakeArchive() {
  DeleteFileA((kArchive + ".VXC").c_str());
  ASSERT_EQ(Zip(kSource, kArchive, 1400, 0), 0);
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (bytes.size() >= at + 4) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The first volume holds a header for a last volume 1 of kSource's size.
void ExpectFreshFirstVolume() {
  const std::string volume = ReadBytes(kArchive + ".VXC");
  ASSERT_GT(volume.size(), 12u);
  EXPECT_EQ(Le32(volume, 0), 0u);
  EXPECT_EQ(Le32(volume, 4), 1u);
  EXPECT_EQ(Le32(volume, 8), ReadBytes(kSource).size());
}

struct MessageCase {
  const char* name;
  std::function<void()> prepare;
  std::function<int()> call;
  std::vector<int> answers;  // button pressed at each box, in order
  std::vector<Box> boxes;    // what the boxes must show, in order
  int result;
  bool progressDuringBoxes;  // the progress window is up while they are
  std::function<void()> check;
};

const MessageCase kCases[] = {
    {"backup of a missing source", [] {}, [] { return Zip(kMissing, kArchive, 1400, 0); }, {IDOK}, {kNoSource}, -1,
     false, [] {}},
    {"existing volume, overwrite declined", [] { WriteBytes(kArchive + ".VXC", "old"); },
     [] { return Zip(kSource, kArchive, 1400, 0); }, {IDNO}, {kOverwriteVolume}, -4, true,
     [] { EXPECT_EQ(ReadBytes(kArchive + ".VXC"), "old"); }},
    {"existing volume, overwrite accepted", [] { WriteBytes(kArchive + ".VXC", "old"); },
     [] { return Zip(kSource, kArchive, 1400, 0); }, {IDYES}, {kOverwriteVolume}, 0, true, ExpectFreshFirstVolume},
    {"directory mode overwrites without asking", [] { WriteBytes(kArchive + ".VXC", "old"); },
     [] { return Zip(kSourceDir, kArchive, 1400, 1); }, {}, {}, 0, false,
     [] { EXPECT_NE(ReadBytes(kArchive + ".VXC"), "old"); }},
    {"restore of a missing archive", [] {}, [] { return UnZip(kNoSuchArchive, kTarget, 0); }, {IDOK}, {kNoArchive},
     -1, false, [] {}},
    {"restore of an empty volume", [] { WriteBytes(kEmptyArchive + ".VXC", ""); },
     [] { return UnZip(kEmptyArchive, kTarget, 2); }, {IDOK}, {kBadFormat}, -2, true, [] {}},
    {"existing target, overwrite declined",
     [] {
       MakeArchive();
       WriteBytes(kTarget, "older");
     },
     [] { return UnZip(kArchive, kTarget, 0); }, {IDNO}, {kOverwriteTarget}, -4, true,
     [] { EXPECT_EQ(ReadBytes(kTarget), "older"); }},
    {"existing target, overwrite accepted",
     [] {
       MakeArchive();
       WriteBytes(kTarget, "older");
     },
     [] { return UnZip(kArchive, kTarget, 0); }, {IDYES}, {kOverwriteTarget}, 0, true,
     [] { EXPECT_EQ(ReadBytes(kTarget), ReadBytes(kSource)); }},
    {"mode 2 overwrites the target without asking",
     [] {
       MakeArchive();
       WriteBytes(kTarget, "older");
     },
     [] { return UnZip(kArchive, kTarget, 2); }, {}, {}, 0, false,
     [] { EXPECT_EQ(ReadBytes(kTarget), ReadBytes(kSource)); }},
};

// What the player saw besides the box itself.
struct AtBox {
  host::SeenBox box;
  bool hostEnabled = true;
  HWND progress = nullptr;
  HWND progressOwner = nullptr;
};

class BackupMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WriteBytes(kSource, backup_files::RandomBytes(20000, 5) + backup_files::LedgerText(30000, 6));
    backup_files::FreshDir(kSourceDir);
    WriteBytes(kSourceDir + "\\凭证.txt", backup_files::LedgerText(9000, 8));
  }
  static void TearDownTestSuite() {
    for (const std::string& f : {kSource, kTarget, kArchive + ".VXC", kEmptyArchive + ".VXC"}) DeleteFileA(f.c_str());
    backup_files::RemoveTree(kSourceDir);
  }

  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "VamorLedgerHost";
    RegisterClassA(&wc);
    host_ = CreateWindowExA(0, "VamorLedgerHost", "账务处理", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 500, 300,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Activate();
  }
  void TearDown() override { DestroyWindow(host_); }

  // The host's window becomes the thread's active window again: without a
  // window manager nobody gives the activation back when a box closes.
  void Activate() {
    SetForegroundWindow(host_);
    SetActiveWindow(host_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    ASSERT_EQ(GetActiveWindow(), host_);
  }

  // Runs call while a player answers the boxes in turn and records them.
  std::vector<AtBox> RunAnswering(const std::function<int()>& call, const std::vector<int>& answers, int* result) {
    std::vector<AtBox> seen;
    size_t next = 0;
    host::BoxPlayer player([&](const host::SeenBox& box, HWND) {
      AtBox at;
      at.box = box;
      at.hostEnabled = IsWindowEnabled(host_) != FALSE;
      at.progress = host::FindTopLevel("备份");
      at.progressOwner = at.progress ? GetWindow(at.progress, GW_OWNER) : nullptr;
      seen.push_back(at);
      if (next < answers.size()) return answers[next++];
      ADD_FAILURE() << "unexpected box " << host::Describe(box);
      return box.buttons.empty() ? IDOK : box.buttons.back();
    });
    *result = call();
    player.Finish();
    return seen;
  }

  HWND host_ = nullptr;
  const DWORD thread_ = GetCurrentThreadId();
};

TEST_F(BackupMessages, EachCaseShowsThePrescribedBoxesAndResult) {
  for (const MessageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    Activate();
    int result = 0;
    const std::vector<AtBox> seen = RunAnswering(c.call, c.answers, &result);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(seen.size(), c.boxes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const host::SeenBox& box = seen[i].box;
      const Box& want = c.boxes[i];
      EXPECT_EQ(box.caption, want.caption) << host::Describe(box);
      EXPECT_EQ(box.text, want.text) << host::Describe(box);
      EXPECT_EQ(box.icon, host::IconOfStyle(want.style)) << host::Describe(box);
      EXPECT_EQ(box.buttons, host::ButtonsOfStyle(want.style)) << host::Describe(box);
      // Task-modal, no owner: the host's own window is disabled meanwhile.
      EXPECT_EQ(box.owner, nullptr) << host::Describe(box);
      EXPECT_FALSE(seen[i].hostEnabled) << host::Describe(box);
      EXPECT_EQ(seen[i].progress != nullptr, c.progressDuringBoxes) << host::Describe(box);
      // Made without a parent: owned by the thread's active window.
      if (seen[i].progress) {
        EXPECT_EQ(seen[i].progressOwner, host_);
      }
    }
    EXPECT_TRUE(IsWindowEnabled(host_));
    EXPECT_TRUE(host::ThreadWindows(thread_, "备份").empty()) << "progress window left behind";
    c.check();
  }
}

// The export removes exactly its arguments, also when it has waited for an
// answer inside.
TEST_F(BackupMessages, StackIsBalancedAcrossAnsweredBoxes) {
  MakeArchive();
  WriteBytes(kTarget, "older");
  const std::string label = "正在备份...";
  const DWORD zipArgs[] = {reinterpret_cast<DWORD>(kSource.c_str()), reinterpret_cast<DWORD>(kArchive.c_str()), 1400,
                           reinterpret_cast<DWORD>(label.c_str()), 0};
  const DWORD unzipArgs[] = {reinterpret_cast<DWORD>(kArchive.c_str()), reinterpret_cast<DWORD>(kTarget.c_str()),
                             reinterpret_cast<DWORD>(label.c_str()), 0};
  const struct {
    const char* name;
    const DWORD* args;
    int count;
    const char* question;
  } calls[] = {{"VamorZip", zipArgs, 5, kOverwriteVolume.text}, {"VamorUnZip", unzipArgs, 4, kOverwriteTarget.text}};
  for (const auto& call : calls) {
    int result = -99, delta = -1;
    const std::vector<AtBox> seen = RunAnswering(
        [&] { return host::CallCheckingStack(host::Export(call.name), call.args, call.count, &delta); }, {IDYES},
        &result);
    EXPECT_EQ(result, 0) << call.name;
    EXPECT_EQ(delta, 0) << call.name << " left the stack off by " << delta << " bytes";
    ASSERT_EQ(seen.size(), 1u) << call.name;
    EXPECT_EQ(seen[0].box.text, call.question);
  }
  EXPECT_EQ(ReadBytes(kTarget), ReadBytes(kSource));
}

}  // namespace
