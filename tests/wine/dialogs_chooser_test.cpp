// XzmlDialog and FolderDialog driven through real windows: the chooser's
// three roads, the shell browser's title, preselection, result and flags.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "support/bind.h"
#include "support/host.h"
#include "support/watcher.h"

namespace {

// Drives the two exported folder dialogs from a watcher while the calls block the test's thread.
// AnswerChooser deals with the small chooser and AnswerBrowser with the shell's folder browser; a
// test of the chooser's other button runs them one after the other in the same watcher. What the
// watcher saw goes into a BrowserView, which the test reads after joining. PathBuffer fills the
// whole path buffer with known bytes, so that a write in the wrong place shows up as well as a
// wrong path.
const char kChooser[] = "选择目录";
const char kBrowser[] = "选择文件夹";
const char kChooserTitle[] = "请选择目录";
constexpr int kOtherButton = 1016;

int CallXzmlDialog(HWND owner, char* path) { return host::Bind<host::XzmlDialogFn>("XzmlDialog")(owner, path); }
int CallFolderDialog(HWND owner, const char* title, UINT flags, char* path) {
  return host::Bind<host::FolderDialogFn>("FolderDialog")(owner, title, flags, path);
}

// A 260-byte path buffer with recognisable bytes after the text.
struct PathBuffer {
  char bytes[MAX_PATH];
  // Lays down a repeating alphabet, so index 0 holds 'a', 25 holds 'z' and 26 holds 'a' again,
  // then copies the text over its start. The text and its terminator must fit in MAX_PATH bytes.
  explicit PathBuffer(const char* text) {
    for (int i = 0; i < MAX_PATH; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::strcpy(bytes, text);
  }
  // Compares the full buffer, not just the string, so stray bytes after the terminator count as a
  // difference.
  bool operator==(const PathBuffer& other) const { return std::memcmp(bytes, other.bytes, MAX_PATH) == 0; }
};

std::string WindowsDir() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, MAX_PATH);
  return dir;
}

std::string ProfileDir() {
  char dir[MAX_PATH] = {};
  GetEnvironmentVariableA("USERPROFILE", dir, MAX_PATH);
  return dir;
}

// Gives "windows" for "C:\windows". Without a backslash, npos + 1 wraps to 0 and the whole string
// comes back.
std::string LastComponent(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

HWND TreeOf(HWND browser) {
  auto trees = host::Descendants(browser, "SysTreeView32");
  return trees.empty() ? nullptr : trees.front();
}

// Text of the browser tree's selected item.
std::string SelectedFolder(HWND browser) {
  HWND tree = TreeOf(browser);
  if (!tree) return "<no tree>";
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return "<no selection>";
  char text[MAX_PATH] = {};
  TVITEMA tv = {};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  // The control writes the text through the pointer in tv, which works because the browser was
  // opened by this process.
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Selects a folder in the browser the way the module's callback does.
void SelectPath(HWND browser, const std::string& path) {
  // TRUE tells the browser that the last argument is a path string; SelectMyComputer passes FALSE
  // with an item list instead.
  SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
}

// Selects "My Computer", an item without a file-system path.
void SelectMyComputer(HWND browser) {
  LPITEMIDLIST drives = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives), S_OK);
  SendMessageA(browser, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(drives));
  // The item list belongs to the caller. SendMessage returns after the browser has handled it, so
  // it can be freed here.
  CoTaskMemFree(drives);
}

// What the watcher saw of a browser before answering it.
struct BrowserView {
  // Tells a browser that did not appear from one whose other fields merely kept their defaults.
  bool shown = false;
  bool titleShown = false;
  std::string selected;
  bool okEnabledOnMyComputer = false;
};

enum class BrowserAnswer { Cancel, Ok };

// Waits for the browser, looks at it, optionally selects path, answers.
void AnswerBrowser(host::Watcher& w, const std::string& title, BrowserAnswer answer, BrowserView* view,
                   const std::string& select = "", bool probeMyComputer = false) {
  HWND browser = w.WaitForWindow(kBrowser);
  if (!browser) return host::Watcher::Rescue();
  view->shown = true;
  // The caller's title is a text inside the window, so it is searched among the descendants; the
  // window's own caption is kBrowser.
  view->titleShown = host::FindDescendantWithText(browser, title) != nullptr;
  // Read before the helper selects anything itself, so this is the folder the module preselected.
  view->selected = SelectedFolder(browser);
  if (title == kChooserTitle) host::Screenshot("browser", browser);
  // Done before select is applied, so that a requested path is the final choice. With an empty
  // select the tree stays on My Computer, where OK may be disabled, so such a call should answer
  // Cancel.
  if (probeMyComputer) {
    SelectMyComputer(browser);
    // Gives the browser time to update its OK button before the state is read.
    Sleep(200);
    view->okEnabledOnMyComputer = IsWindowEnabled(GetDlgItem(browser, IDOK)) != FALSE;
  }
  if (!select.empty()) {
    SelectPath(browser, select);
    Sleep(200);
  }
  host::ClickButton(browser, answer == BrowserAnswer::Ok ? IDOK : IDCANCEL);
  if (!w.WaitUntilClosed(browser)) host::Watcher::Rescue();
}

enum class ChooserAnswer { FloppyButton, EnterKey, CancelButton, EscapeKey, CloseBox, OtherButton };

const char* Name(ChooserAnswer a) {
  switch (a) {
    case ChooserAnswer::FloppyButton: return "floppy button";
    case ChooserAnswer::EnterKey: return "Enter";
    case ChooserAnswer::CancelButton: return "cancel button";
    case ChooserAnswer::EscapeKey: return "Escape";
    case ChooserAnswer::CloseBox: return "close box";
    case ChooserAnswer::OtherButton: return "other button";
  }
  return "?";
}

// Answers the chooser; returns false when it did not show up.
bool AnswerChooser(host::Watcher& w, ChooserAnswer answer) {
  HWND dlg = w.WaitForWindow(kChooser);
  if (!dlg) {
    host::Watcher::Rescue();
    return false;
  }
  switch (answer) {
    // The floppy button carries IDOK, which is why Enter is expected to lead to the same result.
    case ChooserAnswer::FloppyButton: host::PressButton(GetDlgItem(dlg, IDOK)); break;
    case ChooserAnswer::EnterKey: host::PostKey(dlg, VK_RETURN); break;
    case ChooserAnswer::CancelButton: host::PressButton(GetDlgItem(dlg, IDCANCEL)); break;
    case ChooserAnswer::EscapeKey: host::PostKey(dlg, VK_ESCAPE); break;
    case ChooserAnswer::CloseBox: host::PostCloseBox(dlg); break;
    case ChooserAnswer::OtherButton: host::PressButton(GetDlgItem(dlg, kOtherButton)); break;
  }
  if (!w.WaitUntilClosed(dlg)) {
    host::Watcher::Rescue();
    return false;
  }
  return true;
}

}  // namespace

TEST(XzmlDialog, FloppyButtonAndEnterGiveExactlyADriveAndNoBrowser) {
  for (ChooserAnswer answer : {ChooserAnswer::FloppyButton, ChooserAnswer::EnterKey}) {
    bool browserAppeared = false;
    host::Watcher watcher([&](host::Watcher& w) {
      // The browser is looked for only after the chooser has closed; if the chooser step failed,
      // browserAppeared stays false and the failure shows elsewhere.
      if (AnswerChooser(w, answer)) browserAppeared = !w.StaysAbsent(kBrowser, "#32770", 700);
      if (browserAppeared) host::Watcher::Rescue();
    });
    PathBuffer path("C:\\windows"), expected("C:\\windows");
    // Four bytes: the letter, the colon, the backslash and the terminator, which replaces the 'w'
    // of "windows". The "indows" after it and the pattern beyond must survive the call.
    std::memcpy(expected.bytes, "A:\\", 4);
    EXPECT_EQ(CallXzmlDialog(nullptr, path.bytes), 1) << Name(answer);
    watcher.Join();
    EXPECT_STREQ(path.bytes, "A:\\") << Name(answer);
    EXPECT_TRUE(path == expected) << Name(answer) << ": bytes past the terminator were written";
    EXPECT_FALSE(browserAppeared) << Name(answer);
  }
}

TEST(XzmlDialog, CancelEscapeAndCloseBoxGiveZeroAndLeaveTheBufferAlone) {
  for (ChooserAnswer answer : {ChooserAnswer::CancelButton, ChooserAnswer::EscapeKey, ChooserAnswer::CloseBox}) {
    // An empty buffer and a filled one, so that neither clearing the text nor writing a default
    // into it would go unnoticed.
    for (const char* before : {"", "D:\\ledger\\1998"}) {
      host::Watcher watcher([&](host::Watcher& w) { AnswerChooser(w, answer); });
      PathBuffer path(before), original(before);
      EXPECT_EQ(CallXzmlDialog(nullptr, path.bytes), 0) << Name(answer);
      watcher.Join();
      EXPECT_TRUE(path == original) << Name(answer) << " changed the buffer";
    }
  }
}

TEST(XzmlDialog, OtherThenCancelledBrowserGivesZeroAfterShowingItsTitle) {
  BrowserView view;
  host::Watcher watcher([&](host::Watcher& w) {
    // Without a chooser there is no browser to wait for; view keeps its defaults and the checks
    // after the join fail.
    if (!AnswerChooser(w, ChooserAnswer::OtherButton)) return;
    AnswerBrowser(w, kChooserTitle, BrowserAnswer::Cancel, &view, "", /*probeMyComputer=*/true);
  });
  PathBuffer path("C:\\windows"), original("C:\\windows");
  EXPECT_EQ(CallXzmlDialog(nullptr, path.bytes), 0);
  watcher.Join();
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(view.titleShown) << "the browser does not show " << kChooserTitle;
  EXPECT_FALSE(view.okEnabledOnMyComputer) << "only file-system directories may be chosen";
  EXPECT_TRUE(path == original);
}

TEST(XzmlDialog, OtherWithAnExistingFolderOpensTheBrowserOnIt) {
  const std::string folder = WindowsDir();
  BrowserView view;
  host::Watcher watcher([&](host::Watcher& w) {
    if (!AnswerChooser(w, ChooserAnswer::OtherButton)) return;
    // No folder is selected by the test, so OK confirms the preselection: the returned path shows
    // that the browser really stood on the caller's folder.
    AnswerBrowser(w, kChooserTitle, BrowserAnswer::Ok, &view);
  });
  PathBuffer path(folder.c_str());
  EXPECT_EQ(CallXzmlDialog(nullptr, path.bytes), 1);
  watcher.Join();
  EXPECT_EQ(view.selected, LastComponent(folder));
  EXPECT_STREQ(path.bytes, folder.c_str());
}

TEST(FolderDialog, ShowsTheCallersTitleAndStartsOnEachCallersFolder) {
  // Two calls in a row: the second preselects its own folder, not the first's.
  const std::string folders[] = {WindowsDir(), ProfileDir()};
  const char* titles[] = {"备份到哪个目录?", "恢复自哪个目录?"};
  for (int call = 0; call < 2; ++call) {
    BrowserView view;
    host::Watcher watcher([&](host::Watcher& w) { AnswerBrowser(w, titles[call], BrowserAnswer::Ok, &view); });
    PathBuffer path(folders[call].c_str());
    EXPECT_EQ(CallFolderDialog(nullptr, titles[call], BIF_RETURNONLYFSDIRS, path.bytes), 1) << "call " << call;
    // The join must come before view is read and before this round's locals, which the watcher's
    // function refers to, go out of scope.
    watcher.Join();
    EXPECT_TRUE(view.titleShown) << "call " << call;
    EXPECT_EQ(view.selected, LastComponent(folders[call])) << "call " << call;
    EXPECT_STREQ(path.bytes, folders[call].c_str()) << "call " << call;
  }
}

TEST(FolderDialog, ChoosingAFolderWritesItsPathAndCancelWritesNothing) {
  const std::string chosen = WindowsDir();
  struct Case {
    BrowserAnswer answer;
    int expected;
  };
  for (const Case& c : {Case{BrowserAnswer::Ok, 1}, Case{BrowserAnswer::Cancel, 0}}) {
    BrowserView view;
    // The folder is selected in both cases, so the cancelled one shows that a selection alone does
    // not reach the buffer.
    host::Watcher watcher([&](host::Watcher& w) { AnswerBrowser(w, "目录", c.answer, &view, chosen); });
    // Starting empty means that the path found after OK can come only from the choice made in the
    // browser.
    PathBuffer path(""), original("");
    EXPECT_EQ(CallFolderDialog(nullptr, "目录", BIF_RETURNONLYFSDIRS, path.bytes), c.expected);
    watcher.Join();
    if (c.expected == 1) {
      EXPECT_STREQ(path.bytes, chosen.c_str());
    } else {
      EXPECT_TRUE(path == original) << "a cancelled browser wrote into the buffer";
    }
  }
}

TEST(FolderDialog, PassesItsFlagsThroughUnchanged) {
  // Flags 0 let the user confirm an item without a file-system path; the
  // result is then still 1. Flag 1 keeps OK disabled on such an item.
  struct Case {
    UINT flags;
    bool okEnabled;
  };
  for (const Case& c : {Case{0, true}, Case{BIF_RETURNONLYFSDIRS, false}}) {
    BrowserView view;
    host::Watcher watcher([&](host::Watcher& w) {
      HWND browser = w.WaitForWindow(kBrowser);
      if (!browser) return host::Watcher::Rescue();
      SelectMyComputer(browser);
      Sleep(200);
      view.okEnabledOnMyComputer = IsWindowEnabled(GetDlgItem(browser, IDOK)) != FALSE;
      // A disabled OK could not close the browser, so the answer follows the button's state. Flags
      // 0 lead to OK and result 1, BIF_RETURNONLYFSDIRS to Cancel and result 0.
      host::ClickButton(browser, view.okEnabledOnMyComputer ? IDOK : IDCANCEL);
      if (!w.WaitUntilClosed(browser)) host::Watcher::Rescue();
    });
    PathBuffer path("");
    const int result = CallFolderDialog(nullptr, "标志", c.flags, path.bytes);
    watcher.Join();
    EXPECT_EQ(view.okEnabledOnMyComputer, c.okEnabled) << "flags " << c.flags;
    // Only the result is checked, not the buffer, because My Computer has no file-system path to
    // compare with.
    EXPECT_EQ(result, c.okEnabled ? 1 : 0) << "flags " << c.flags;
  }
}
