/*
 * Finds the message boxes of this process, turns each into a plain record and answers it.
 * BoxPlayer does this on a polling thread: it takes the first box found, lets it settle, reads it,
 * asks the callback for a button id, posts that click and waits for the box to go before it looks
 * again. The records gather under a mutex until Finish joins the thread and returns them. The
 * style helpers give the buttons and icon to expect, in the form in which a box is read.
 */
#include "support/msgbox_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/watcher.h"

namespace host {

namespace {

constexpr int kButtonIds[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};

// The low style bits hold the kind of button and must be masked out before comparing. Both kinds
// count, because the default button of a dialog carries a different type from the rest.
bool IsPushButton(HWND hwnd) {
  if (ClassName(hwnd) != "Button") return false;
  const LONG type = GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The system's stock icons, as LoadIcon hands them out (shared handles).
BoxIcon IconOfHandle(HICON icon) {
  if (!icon) return BoxIcon::None;
  const struct {
    LPCSTR id;
    BoxIcon kind;
  } stock[] = {{IDI_ASTERISK, BoxIcon::Information}, {IDI_QUESTION, BoxIcon::Question},
               {IDI_HAND, BoxIcon::Error}, {IDI_EXCLAMATION, BoxIcon::Warning}};
  for (const auto& s : stock) {
    if (LoadIconA(nullptr, s.id) == icon) return s.kind;
  }
  return BoxIcon::Other;
}

}  // namespace

const char* BoxIconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return "no icon";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    default: return "other icon";
  }
}

SeenBox ReadMessageBox(HWND box) {
  SeenBox seen;
  seen.caption = WindowText(box);
  seen.owner = GetWindow(box, GW_OWNER);
  for (HWND child : Descendants(box)) {
    if (!IsWindowVisible(child)) continue;
    if (IsPushButton(child)) {
      seen.buttons.push_back(GetDlgCtrlID(child));
    } else if (ClassName(child) == "Static") {
      const LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
      if (type == SS_ICON) {
        DWORD_PTR icon = 0;
        SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
        seen.icon = IconOfHandle(reinterpret_cast<HICON>(icon));
      } else {
        // Any visible static control without an icon adds to the text, joined with no separator.
        const std::string text = WindowText(child);
        if (!text.empty()) seen.text += text;
      }
    }
  }
  // Child order is not id order. Sorting lets the list be compared directly with ButtonsOfStyle,
  // for example 6, 7 for a yes/no box.
  std::sort(seen.buttons.begin(), seen.buttons.end());
  return seen;
}

std::vector<HWND> MessageBoxes() {
  std::vector<HWND> boxes;
  for (HWND dialog : TopLevelWindows("", "#32770")) {
    for (HWND child : Descendants(dialog)) {
      if (IsPushButton(child) && IsWindowVisible(child)) {
        boxes.push_back(dialog);
        // One visible push button is enough, and stopping here keeps a dialog with several from
        // being listed more than once.
        break;
      }
    }
  }
  return boxes;
}

std::vector<int> ButtonsOfStyle(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_YESNOCANCEL: return {IDCANCEL, IDYES, IDNO};
    default: return {IDOK};
  }
}

BoxIcon IconOfStyle(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONINFORMATION: return BoxIcon::Information;
    case MB_ICONQUESTION: return BoxIcon::Question;
    case MB_ICONERROR: return BoxIcon::Error;
    case MB_ICONWARNING: return BoxIcon::Warning;
    default: return BoxIcon::None;
  }
}

namespace {

// The strings are borrowed from the caller, which is fine because the enumeration ends before
// ThreadWindows returns.
struct ThreadQuery {
  const std::string* caption;
  const std::string* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectThreadWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<ThreadQuery*>(param);
  if (ClassName(hwnd) == *q->className && WindowText(hwnd) == *q->caption) q->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

// Both strings must match exactly. Unlike in TopLevelWindows, an empty caption is no wildcard
// here: it finds only windows without a title.
std::vector<HWND> ThreadWindows(DWORD thread, const std::string& caption, const std::string& className) {
  ThreadQuery query{&caption, &className, {}};
  EnumThreadWindows(thread, CollectThreadWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

std::string Describe(const SeenBox& box) {
  std::string buttons;
  for (int id : box.buttons) buttons += (buttons.empty() ? "" : ",") + std::to_string(id);
  return box.caption + ": " + box.text + " [" + BoxIconName(box.icon) + "; buttons " + buttons + "]";
}

// The thread starts in the body, once all the members that Run uses have been constructed.
BoxPlayer::BoxPlayer(Answer answer) : m_answer(std::move(answer)) {
  m_thread = std::thread([this] { Run(); });
}

// A test that leaves early still joins the thread here; destroying a joinable std::thread would
// end the program.
BoxPlayer::~BoxPlayer() { Finish(); }

// The stop flag is read only between boxes, so a box already in hand is answered first. A second
// call finds nothing to join and returns the same list again.
std::vector<SeenBox> BoxPlayer::Finish() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_seen;
}

void BoxPlayer::Run() {
  while (!m_stop) {
    std::vector<HWND> boxes = MessageBoxes();
    if (boxes.empty()) {
      Sleep(25);
      continue;
    }
    HWND box = boxes.front();
    // A round trip through the box's queue: its loop is running and its
    // controls are filled in.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Sleep(100);
    const SeenBox seen = ReadMessageBox(box);
    // The callback runs on the player's thread and without the lock, so it may take its time while
    // the box stays open.
    const int button = m_answer(seen, box);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Stored before the button is pressed, so the record is in place by the time the blocked
      // call returns to the test.
      m_seen.push_back(seen);
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    bool closed = false;
    // Waits up to 10 seconds. Without this the next pass could find the same box still open, then
    // record and answer it twice.
    for (int waited = 0; waited < 10000 && !closed; waited += 25) {
      closed = !IsWindow(box) || !IsWindowVisible(box);
      if (!closed) Sleep(25);
    }
    if (!closed) {
      ADD_FAILURE() << "message box still open after pressing " << button << ": " << Describe(seen);
      // Cancelling is the fallback that may still release the thread blocked in the box, so that
      // the test can go on to report.
      PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
      Sleep(300);
    }
  }
}

}  // namespace host
