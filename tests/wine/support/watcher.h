// A watcher: a second thread of the host program that plays the user while
// the main thread sits in a modal dialog or a message box. It finds the
// process's top-level windows by caption and class, reads their controls,
// presses buttons and keys, and takes screenshots.
//
//   host::Watcher w([](host::Watcher& w) {
//     HWND dlg = w.WaitForWindow("选择目录");
//     if (dlg) host::ClickButton(dlg, IDCANCEL);
//   });
//   int r = xzml(nullptr, path);   // returns once the watcher has answered
//   w.Join();
//
// Texts are GBK byte strings, like the windows' own ("A" interfaces).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace host {

// ---- finding windows and reading them (any thread) -----------------------

std::string WindowText(HWND hwnd);
std::string ClassName(HWND hwnd);
std::string ItemText(HWND dialog, int id);

// Visible top-level windows of this process; an empty caption or class
// matches any.
std::vector<HWND> TopLevelWindows(const std::string& caption = "", const std::string& className = "");
HWND FindTopLevel(const std::string& caption, const std::string& className = "#32770");

// Descendants of parent of the given class (all when empty), in Z order.
std::vector<HWND> Descendants(HWND parent, const std::string& className = "");
// The first descendant whose text is exactly text, or null.
HWND FindDescendantWithText(HWND parent, const std::string& text);

// Centre of a window rectangle.
POINT Centre(const RECT& rect);
RECT WindowRect(HWND hwnd);

// ---- acting on windows (posted: the owner thread's loop handles them) ----

// WM_COMMAND with BN_CLICKED from control id, as a click on it would send.
void ClickButton(HWND dialog, int id);
// BM_CLICK to the button itself: the button sends its own notification.
void PressButton(HWND button);
// WM_KEYDOWN and WM_KEYUP of vk to the control that has the focus in
// window's thread (or the window itself), so that the modal loop's dialog
// handling sees them as typed keys.
void PostKey(HWND window, UINT vk);
// The close box: WM_SYSCOMMAND SC_CLOSE.
void PostCloseBox(HWND window);
// The focused window of the thread that owns window.
HWND FocusOf(HWND window);

// ---- the X side (Wine runs Unix programs given by their Unix path) ---------

// Runs a Unix command line (e.g. "/usr/bin/xdotool key Return") and returns
// its exit code, or -1 when it could not be started.
int RunUnix(const std::string& commandLine, DWORD timeoutMs = 15000);
// Real key presses through the X server (xdotool key KEYS).
bool XdoKey(const std::string& keys);
// A PNG of the whole screen, or of the window's rectangle when given, under
// $VAMOR_BUILD/screenshots (created as needed); returns the Unix path
// written, or "" on failure.
std::string Screenshot(const std::string& name, HWND window = nullptr);

// ---- the watcher thread ----------------------------------------------------

class Watcher {
 public:
  using Script = std::function<void(Watcher&)>;

  Watcher() = default;
  explicit Watcher(Script script) { Start(std::move(script)); }
  ~Watcher() { Join(); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void Start(Script script);
  void Join();

  // Waits until a visible top-level window of this process matches and the
  // owning thread has gone idle in its message loop; null on timeout (the
  // failure is recorded with the test). A dialog is matched only once it is
  // visible, i.e. after its initialisation.
  HWND WaitForWindow(const std::string& caption, const std::string& className = "#32770",
                     DWORD timeoutMs = 10000);
  // Waits until hwnd is gone or hidden; false on timeout (recorded).
  bool WaitUntilClosed(HWND hwnd, DWORD timeoutMs = 10000);
  // True when no matching window shows up within ms.
  bool StaysAbsent(const std::string& caption, const std::string& className, DWORD ms);

  // Ends every dialog of this process with IDCANCEL: the way out when a
  // script did not find what it expected, so that the main thread returns.
  static void Rescue();

  // The id of the thread being watched (the one that started the watcher).
  DWORD WatchedThread() const { return m_watched; }

 private:
  std::thread m_thread;
  DWORD m_watched = 0;
};

}  // namespace host
