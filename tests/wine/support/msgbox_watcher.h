// Message boxes as a person sees them, and a player that answers them.
//
//   host::BoxPlayer player([](const host::SeenBox& box, HWND) { return IDOK; });
//   int r = zip(...);          // returns once every box has been answered
//   std::vector<host::SeenBox> seen = player.Finish();
//
// A message box is a visible dialog (class "#32770") of this process that
// has push buttons; the progress window has none. Texts are GBK.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

enum class BoxIcon { None, Information, Question, Error, Warning, Other };
const char* BoxIconName(BoxIcon icon);

struct SeenBox {
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // ids of the visible buttons, ascending
  BoxIcon icon = BoxIcon::None;
  HWND owner = nullptr;      // the box's owner window
};

// Reads caption, text, buttons, icon and owner of a message box.
SeenBox ReadMessageBox(HWND box);
// The visible message boxes of this process.
std::vector<HWND> MessageBoxes();

// The buttons and the icon that a MessageBoxA style shows.
std::vector<int> ButtonsOfStyle(UINT style);
BoxIcon IconOfStyle(UINT style);

// Every top-level window of thread, hidden ones too, with this caption and
// class (EnumThreadWindows): what is left of a window that should be gone.
std::vector<HWND> ThreadWindows(DWORD thread, const std::string& caption, const std::string& className = "#32770");

// "caption: text [icon; buttons]" for failure messages.
std::string Describe(const SeenBox& box);

// A thread that waits for each message box, hands it to answer (which may
// look at anything else on screen meanwhile) and presses the button whose id
// answer returns. It stops at Finish, which returns every box seen in order.
class BoxPlayer {
 public:
  using Answer = std::function<int(const SeenBox& box, HWND hwnd)>;

  explicit BoxPlayer(Answer answer);
  ~BoxPlayer();
  BoxPlayer(const BoxPlayer&) = delete;
  BoxPlayer& operator=(const BoxPlayer&) = delete;

  std::vector<SeenBox> Finish();

 private:
  void Run();

  Answer m_answer;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<SeenBox> m_seen;
  std::thread m_thread;
};

}  // namespace host
