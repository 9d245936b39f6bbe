/*
 * Observes and drives the windows of this process from the test side: it lists them, reads their
 * texts, posts clicks and keys, and runs Unix commands from under Wine, among them the one that
 * takes screenshots. The list functions pass a query struct through the LPARAM of an enumeration
 * callback, which appends matching handles. Input is posted and not sent, so the caller does not
 * wait for a window whose thread is busy. Watcher runs a script on a second thread while the
 * thread that started it is held in the call under test, and its waiting methods poll every 25 ms.
 */
#include "support/watcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

// An empty caption or class name means no filter on it. The pointers are borrowed for the length
// of one enumeration.
struct TopLevelQuery {
  const std::string* caption;
  const std::string* className;
  std::vector<HWND>* found;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<TopLevelQuery*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Returning TRUE skips this window and goes on to the next. The cheap tests come first; the
  // caption is read last because that sends a message and can wait up to 5 seconds on a busy
  // thread.
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  if (!q->className->empty() && ClassName(hwnd) != *q->className) return TRUE;
  if (!q->caption->empty() && WindowText(hwnd) != *q->caption) return TRUE;
  q->found->push_back(hwnd);
  return TRUE;
}

struct ChildQuery {
  const std::string* className;
  std::vector<HWND>* found;
};

// EnumChildWindows also visits children of children, so the list covers the whole tree below the
// parent.
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<ChildQuery*>(param);
  if (q->className->empty() || ClassName(hwnd) == *q->className) q->found->push_back(hwnd);
  return TRUE;
}

// The Unix path of a file in the Unix temporary directory, and the same file
// as Wine's Z: drive shows it.
std::string UnixTempFile(const std::string& name) { return "/tmp/vamor-watch-" + name; }

// For example "/tmp/vamor-watch-8-1" becomes "Z:\tmp\vamor-watch-8-1".
std::string DosPathOf(const std::string& unixPath) {
  std::string dos = "Z:" + unixPath;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

// Reads at most 64 bytes, enough for the exit code that RunUnix expects. A file that cannot be
// opened gives an empty string.
std::string ReadSmallFile(const std::string& dosPath) {
  std::string text;
  if (FILE* f = std::fopen(dosPath.c_str(), "rb")) {
    char buffer[64];
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

std::string WindowText(HWND hwnd) {
  char text[1024] = {};
  DWORD_PTR copied = 0;
  // WM_GETTEXT directly, with a timeout: the window's thread may be busy.
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           5000, &copied)) {
    return "";
  }
  // The count leaves out the terminator, so a text is cut at 1023 bytes at most.
  return std::string(text, copied);
}

std::string ClassName(HWND hwnd) {
  char name[256] = {};
  int n = GetClassNameA(hwnd, name, sizeof name);
  return std::string(name, n > 0 ? n : 0);
}

// A missing control and an empty one both give "", so a check for an empty text does not prove
// that the control exists.
std::string ItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? WindowText(item) : std::string();
}

std::vector<HWND> TopLevelWindows(const std::string& caption, const std::string& className) {
  std::vector<HWND> found;
  TopLevelQuery q{&caption, &className, &found};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&q));
  return found;
}

HWND FindTopLevel(const std::string& caption, const std::string& className) {
  std::vector<HWND> found = TopLevelWindows(caption, className);
  return found.empty() ? nullptr : found.front();
}

std::vector<HWND> Descendants(HWND parent, const std::string& className) {
  std::vector<HWND> found;
  ChildQuery q{&className, &found};
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&q));
  return found;
}

HWND FindDescendantWithText(HWND parent, const std::string& text) {
  for (HWND child : Descendants(parent)) {
    if (WindowText(child) == text) return child;
  }
  return nullptr;
}

POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

RECT WindowRect(HWND hwnd) {
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// Posts to the dialog the notification that a clicked button would send it, with the id in the low
// word and BN_CLICKED in the high word. The button itself sees nothing; PressButton goes through
// the button instead.
void ClickButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PressButton(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Keys belong to the control with the focus, not to its dialog. The focus is asked of the window's
// own thread, since each thread's input state is separate, and the window itself is the fallback
// when nothing has it.
HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) return info.hwndFocus;
  return window;
}

void PostKey(HWND window, UINT vk) {
  HWND target = FocusOf(window);
  // The key messages carry a repeat count of 1 and the scan code from bit 16 up; the release also
  // sets bits 30 and 31, for "was down" and "going up". Enter has scan code 0x1C, which gives
  // 0x001C0001 and then 0xC01C0001.
  const UINT scan = MapVirtualKeyA(vk, 0);
  PostMessageA(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageA(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

void PostCloseBox(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

int RunUnix(const std::string& commandLine, DWORD timeoutMs) {
  // Wine starts Unix programs but does not report their end: the command
  // writes its exit code into a file, which is polled.
  static int serial = 0;
  // Process id and serial number give each command its own marker file.
  const std::string marker = UnixTempFile(std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial));
  const std::string dosMarker = DosPathOf(marker);
  // Process ids are reused, and a marker left by an earlier run would be taken for this command's
  // result.
  DeleteFileA(dosMarker.c_str());
  // The code is written to a .part file and then renamed, so the poll cannot find the marker while
  // it is still empty. The command stands inside double quotes and must contain none itself.
  std::string line = "/bin/sh -c \"" + commandLine + "; echo $? > " + marker + ".part; mv " + marker + ".part " +
                     marker + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (GetFileAttributesA(dosMarker.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const int code = std::atoi(ReadSmallFile(dosMarker).c_str());
      DeleteFileA(dosMarker.c_str());
      return code;
    }
    Sleep(50);
  }
  // A command that could not be started and one that ran out of time both give -1. In the second
  // case it is not stopped and may still be running.
  return -1;
}

bool XdoKey(const std::string& keys) { return RunUnix("/usr/bin/xdotool key " + keys) == 0; }

std::string Screenshot(const std::string& name, HWND window) {
  const char* build = std::getenv("VAMOR_BUILD");
  // Without VAMOR_BUILD no picture is taken and the empty result is the only sign, so tests run
  // the same without it.
  if (!build || !*build) return "";
  // VAMOR_BUILD is a Unix path: the Unix side writes there directly.
  const std::string dir = std::string(build) + "/screenshots";
  const std::string file = dir + "/" + name + ".png";
  std::string crop;
  if (window) {
    const RECT r = WindowRect(window);
    // A window 300 by 120 at (100, 50) gives "-crop 300x120+100+50 +repage"; the last part drops
    // the offset from the saved picture.
    crop = " -crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
           std::to_string(r.left) + "+" + std::to_string(r.top) + " +repage";
  }
  const int code = RunUnix("mkdir -p " + dir + " && import -window root" + crop + " " + file);
  return code == 0 ? file : "";
}

// Joins an earlier script first, because assigning over a running std::thread ends the program.
// The caller's thread id is stored before the new thread starts, so the script can rely on it.
void Watcher::Start(Script script) {
  Join();
  m_watched = GetCurrentThreadId();
  m_thread = std::thread([this, script = std::move(script)] { script(*this); });
}

void Watcher::Join() {
  if (m_thread.joinable()) m_thread.join();
}

// On a timeout this records a failure and returns null, so a script has to test the handle before
// using it.
HWND Watcher::WaitForWindow(const std::string& caption, const std::string& className, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 25) {
    if (HWND hwnd = FindTopLevel(caption, className)) {
      // A round trip through the owner's queue: it is pumping messages again.
      DWORD_PTR ignored = 0;
      SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
      Sleep(100);
      return hwnd;
    }
    Sleep(25);
  }
  ADD_FAILURE() << "no window \"" << caption << "\" of class " << className << " within " << timeoutMs << " ms";
  return nullptr;
}

bool Watcher::WaitUntilClosed(HWND hwnd, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 25) {
    // A window that is only hidden counts as closed.
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return true;
    Sleep(25);
  }
  ADD_FAILURE() << "window \"" << WindowText(hwnd) << "\" still open after " << timeoutMs << " ms";
  return false;
}

// Success takes the full time, while an appearance ends the wait at once. No failure is recorded
// here; judging the result is left to the caller.
bool Watcher::StaysAbsent(const std::string& caption, const std::string& className, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 25) {
    if (FindTopLevel(caption, className)) return false;
    Sleep(25);
  }
  return true;
}

// Closing one dialog can bring up another or free the one beneath it, so the list is taken afresh
// for up to five rounds, with 300 ms for each to take effect.
void Watcher::Rescue() {
  for (int round = 0; round < 5; ++round) {
    std::vector<HWND> dialogs = TopLevelWindows("", "#32770");
    if (dialogs.empty()) return;
    for (HWND dialog : dialogs) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    Sleep(300);
  }
}

}  // namespace host
