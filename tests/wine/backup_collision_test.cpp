// Two processes of the host that meet at the bundle's fixed name in the
// shared temporary directory: while one backup or directory restore holds
// the bundle, a second one in another process fails (a backup with -10, a
// restore with -5 and "无法生成文件！"), and the first one is not disturbed:
// its set restores its own source, or its target gets its own files.
//
// The program runs itself as the second process and the third: with
// VAMOR_COLLISION_CHILD set it makes one call and writes what came of it to a
// file. A child asked to hold stops inside the first percentage above 0 that
// the DLL sends its progress window (the stream begun, the bundle in use)
// until the parent lets it go.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backup_files.h"
#include "support/bind.h"
#include "support/host.h"
#include "support/msgbox_watcher.h"

namespace {

using backup_files::ReadBytes;
using backup_files::TempPath;
using backup_files::WriteBytes;

constexpr const char* kChildVariable = "VAMOR_COLLISION_CHILD";
constexpr UINT kProgressPercent = WM_USER + 5;
// Only a bound for a child that hangs: under Wine on a loaded machine one
// process start alone has taken over two minutes.
constexpr DWORD kWaitMs = 300000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// ---- The child ---------------------------------------------------------
// VAMOR_COLLISION_CHILD: "backup" or "restore", then the two paths of the
// call, the result file and, for a child that holds, the names of the events
// "held" and "release", all separated by "|".
struct ChildTask {
  std::string call, from, to, resultFile, held, release;
};

ChildTask ParseTask(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  parts.resize(6);
  return {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
}

HANDLE g_held = nullptr;
HANDLE g_release = nullptr;

LRESULT CALLBACK HoldAtFirstPercent(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && g_held && message->message == kProgressPercent && message->wParam > 0) {
    SetEvent(g_held);
    WaitForSingleObject(g_release, kWaitMs);
    g_held = nullptr;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(CollisionChild, MakesTheCallItWasGiven) {
  const std::string text = Env(kChildVariable);
  if (text.empty()) GTEST_SKIP() << "runs only as the child of the collision tests";
  const ChildTask task = ParseTask(text);
  HHOOK hook = nullptr;
  if (!task.held.empty()) {
    g_held = OpenEventA(EVENT_MODIFY_STATE, FALSE, task.held.c_str());
    g_release = OpenEventA(SYNCHRONIZE, FALSE, task.release.c_str());
    ASSERT_TRUE(g_held && g_release);
    hook = SetWindowsHookExA(WH_CALLWNDPROC, HoldAtFirstPercent, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
  }
  host::BoxPlayer player([](const host::SeenBox& box, HWND) { return box.buttons.empty() ? IDOK : box.buttons.front(); });
  int result = 0;
  if (task.call == "backup") {
    result = host::Bind<host::VamorZipFn>("VamorZip")(task.from.c_str(), task.to.c_str(), 100000, "正在备份...", 1);
  } else {
    result = host::Bind<host::VamorUnZipFn>("VamorUnZip")(task.from.c_str(), task.to.c_str(), "正在恢复...", 1);
  }
  const std::vector<host::SeenBox> seen = player.Finish();
  if (hook) UnhookWindowsHookEx(hook);
  std::string report = std::to_string(result) + "\n";
  for (const host::SeenBox& box : seen) report += box.caption + "|" + box.text + "\n";
  WriteBytes(task.resultFile, report);
}

// ---- The parent --------------------------------------------------------
struct Outcome {
  int result = 1;          // 1: the child left no result
  std::string boxes;       // "caption|text\n" for every box it showed
};

class ChildProcess {
 public:
  ChildProcess(const std::string& task, const std::string& resultFile) : m_resultFile(resultFile) {
    DeleteFileA(resultFile.c_str());
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string commandLine = std::string("\"") + exe + "\" --gtest_filter=CollisionChild.*";
    SetEnvironmentVariableA(kChildVariable, task.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    m_started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &m_process) != 0;
    SetEnvironmentVariableA(kChildVariable, nullptr);
  }
  ~ChildProcess() {
    if (!m_started) return;
    if (WaitForSingleObject(m_process.hProcess, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(m_process.hProcess, 1);
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return m_started; }
  HANDLE handle() const { return m_process.hProcess; }

  Outcome Finish() {
    Outcome outcome;
    if (!m_started || WaitForSingleObject(m_process.hProcess, kWaitMs) != WAIT_OBJECT_0) return outcome;
    const std::string report = ReadBytes(m_resultFile);
    const size_t end = report.find('\n');
    if (report.rfind("<missing", 0) == 0 || end == std::string::npos) return outcome;
    outcome.result = std::atoi(report.substr(0, end).c_str());
    outcome.boxes = report.substr(end + 1);
    return outcome;
  }

 private:
  std::string m_resultFile;
  PROCESS_INFORMATION m_process{};
  bool m_started = false;
};

// A named manual-reset event of this test run.
class Event {
 public:
  explicit Event(const std::string& role)
      : m_name("vamor-collision-" + role + "-" + std::to_string(GetCurrentProcessId())),
        m_handle(CreateEventA(nullptr, TRUE, FALSE, m_name.c_str())) {}
  ~Event() {
    if (m_handle) CloseHandle(m_handle);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  const std::string& name() const { return m_name; }
  HANDLE handle() const { return m_handle; }

 private:
  std::string m_name;
  HANDLE m_handle;
};

struct Files {
  std::vector<std::string> names;
  std::vector<std::string> bytes;
  bool operator==(const Files& o) const { return names == o.names && bytes == o.bytes; }
};

Files ReadTree(const std::string& dir) {
  Files files;
  files.names = backup_files::FileNames(dir);
  for (const std::string& name : files.names) files.bytes.push_back(ReadBytes(dir + "\\" + name));
  return files;
}

std::string Show(const Files& files) {
  std::string text;
  for (size_t k = 0; k < files.names.size(); ++k) {
    text += files.names[k] + " (" + std::to_string(files.bytes[k].size()) + " bytes) ";
  }
  return text;
}

class Collision : public ::testing::Test {
 protected:
  void SetUp() override { backup_files::FreshDir(m_root); }
  void TearDown() override { backup_files::RemoveTree(m_root); }

  std::string Path(const std::string& name) const { return m_root + "\\" + name; }

  // A directory of a few files of its own, several chunks of stream.
  Files MakeSource(const std::string& dir, uint32_t seed) {
    backup_files::FreshDir(dir);
    WriteBytes(dir + "\\账簿.dat", backup_files::RandomBytes(30000, seed));
    WriteBytes(dir + "\\凭证.txt", backup_files::LedgerText(60000, seed + 1));
    WriteBytes(dir + "\\seed" + std::to_string(seed), std::to_string(seed));
    return ReadTree(dir);
  }
  // The set restored by this process into a fresh directory.
  Files Restored(const std::string& base) {
    const std::string out = Path("check" + std::to_string(++m_checks));
    host::BoxPlayer player([](const host::SeenBox&, HWND) { return IDOK; });
    EXPECT_EQ(host::Bind<host::VamorUnZipFn>("VamorUnZip")(base.c_str(), out.c_str(), "正在恢复...", 1), 0) << base;
    EXPECT_TRUE(player.Finish().empty());
    return ReadTree(out);
  }
  static int Backup(const std::string& source, const std::string& base) {
    host::BoxPlayer player([](const host::SeenBox&, HWND) { return IDOK; });
    const int result = host::Bind<host::VamorZipFn>("VamorZip")(source.c_str(), base.c_str(), 100000, "正在备份...", 1);
    EXPECT_TRUE(player.Finish().empty());
    return result;
  }

 private:
  const std::string m_root = TempPath("vamor-collision");
  int m_checks = 0;
};

TEST_F(Collision, ASecondCallInAnotherProcessFailsWhileTheFirstHoldsTheBundle) {
  const struct {
    const char* why;
    const char* first;
    const char* second;
    int secondResult;
    std::string secondBoxes;
  } cases[] = {
      {"backup, then backup", "backup", "backup", -10, ""},
      {"backup, then restore", "backup", "restore", -5, "错误|无法生成文件！\n"},
      {"restore, then backup", "restore", "backup", -10, ""},
      {"restore, then restore", "restore", "restore", -5, "错误|无法生成文件！\n"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string n = std::to_string(round);
    const std::string first = Path("first" + n), second = Path("second" + n);
    const Files firstFiles = MakeSource(first + "-src", 100 + round);
    const Files secondFiles = MakeSource(second + "-src", 200 + round);
    ++round;
    // The sets to restore from are made beforehand, by this process.
    ASSERT_EQ(Backup(first + "-src", first + "-set"), 0);
    ASSERT_EQ(Backup(second + "-src", second + "-set"), 0);
    backup_files::FreshDir(second + "-target");
    WriteBytes(second + "-target\\mine.txt", "the user's own file");
    const Files secondTargetBefore = ReadTree(second + "-target");

    // A backup goes from SRC into SET, a restore from SET into TARGET.
    auto task = [](const std::string& call, const std::string& who) {
      return call == std::string("backup") ? "backup|" + who + "-src|" + who + "-set|" + who + ".result"
                                           : "restore|" + who + "-set|" + who + "-target|" + who + ".result";
    };
    const Event held("held" + n), release("release" + n);
    ASSERT_TRUE(held.handle() && release.handle());
    ChildProcess holder(task(c.first, first) + "|" + held.name() + "|" + release.name(), first + ".result");
    ASSERT_TRUE(holder.started());
    const HANDLE waitFor[] = {held.handle(), holder.handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, waitFor, FALSE, kWaitMs), WAIT_OBJECT_0)
        << "the first process ended or never reached the middle of its stream";
    Outcome secondOutcome;
    {
      ChildProcess meeting(task(c.second, second), second + ".result");
      secondOutcome = meeting.Finish();
    }
    SetEvent(release.handle());
    const Outcome firstOutcome = holder.Finish();

    EXPECT_EQ(secondOutcome.result, c.secondResult);
    EXPECT_EQ(secondOutcome.boxes, c.secondBoxes);
    EXPECT_EQ(firstOutcome.result, 0);
    EXPECT_EQ(firstOutcome.boxes, "");
    const Files firstGot =
        c.first == std::string("restore") ? ReadTree(first + "-target") : Restored(first + "-set");
    EXPECT_TRUE(firstGot == firstFiles) << Show(firstGot) << "\nexpected " << Show(firstFiles);
    const Files secondGot =
        c.second == std::string("restore") ? ReadTree(second + "-target") : Restored(second + "-set");
    const Files& secondWant = c.second == std::string("restore") ? secondTargetBefore : secondFiles;
    EXPECT_TRUE(secondGot == secondWant) << Show(secondGot) << "\nexpected " << Show(secondWant);
  }
}

}  // namespace
