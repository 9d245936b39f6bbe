// The class-library layer on its own, built into this program and reading
// templates from VamorPub.dll: modeless creation, data exchange, a message
// map entry for a custom message, painting helpers, self-deleting windows,
// the modal run's routing of buttons and keys, and exceptions thrown by
// handlers, which never unwind through the system's frames.
#include <windows.h>

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "windows/afx/afx.h"
#include "support/host.h"
#include "support/watcher.h"

namespace {

// Exercises the dialog classes directly with two probe dialogs and checks the outcome through
// plain Win32 calls on the window handles. The fixture first points the module state at the DLL,
// since the probes load their templates from there. The modeless probe is made with new and
// deletes itself when its window goes, so it reports its end through a Trace that the test owns.
// The modal probe lives on the stack and counts what reached it, while a watcher presses its
// buttons and keys, because DoModal does not return until the dialog has ended.
constexpr UINT kPercentMessage = WM_USER + 5;
constexpr int kStatus = 1002, kBar = 1129, kPercent = 1130;

// Dispatches this thread's queued messages, painting included, for at least ms milliseconds. The
// body runs once even for 0, and the unsigned subtraction stays right when the tick count wraps
// round.
void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

bool IsBlue(COLORREF c) { return c == RGB(0, 0, 255); }

COLORREF PixelOf(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

// A window like the backup progress window, on template 282.
class CProbeProgress : public CDialog {
 public:
  // Kept outside the dialog because the dialog deletes itself: its own members cannot be read once
  // the window is gone. The Trace must outlive the window, since the destructor still writes to
  // it.
  struct Trace {
    int postNcDestroyCalls = 0;
    bool deleted = false;
    bool failInit = false;  // OnInitDialog throws
  };
  explicit CProbeProgress(Trace* trace) : CDialog(282, nullptr), m_trace(trace) {}
  ~CProbeProgress() override { m_trace->deleted = true; }

  CStatic m_ctlStatus, m_ctlBar, m_ctlPercent;
  CString m_strPercent, m_strBar, m_strStatus;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Thrown after the base initialisation, so the window already exists and must be taken down
    // again before the caller sees the exception.
    if (m_trace->failInit) throw std::bad_alloc();
    return TRUE;
  }

 protected:
  // One routine serves both directions: UpdateData(FALSE) moves the strings into the controls and
  // UpdateData(TRUE) reads them back. The DDX_Control lines give the control members their
  // handles, and OnPercent needs the one in m_ctlBar to draw on.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, kStatus, m_ctlStatus);
    DDX_Control(pDX, kBar, m_ctlBar);
    DDX_Control(pDX, kPercent, m_ctlPercent);
    DDX_Text(pDX, kPercent, m_strPercent);
    DDX_Text(pDX, kBar, m_strBar);
    DDX_Text(pDX, kStatus, m_strStatus);
  }
  void PostNcDestroy() override {
    ++m_trace->postNcDestroyCalls;
    // The object must have come from new, and no code may touch it after its window has been
    // destroyed.
    delete this;
  }
  // Sets the text through the data exchange, then paints the bar straight onto its control.
  // Returning 1000 + p lets the sender see that the handler ran and that its result came back: 37
  // gives 1037.
  LRESULT OnPercent(WPARAM percent, LPARAM) {
    const int p = static_cast<int>(percent);
    m_strPercent.Format("%d%%", p);
    UpdateData(FALSE);
    // Nothing is drawn through this object. Its constructor begins a paint cycle on the dialog and
    // its destructor ends it when the handler returns.
    CPaintDC paint(this);
    CClientDC dc(&m_ctlBar);
    CBrush blue(RGB(0, 0, 255));
    HGDIOBJ old = dc.SelectObject(&blue);
    RECT bar;
    m_ctlBar.GetClientRect(&bar);
    // Integer share of the width: 37 percent of a bar 200 wide gives 74, which fills columns 0 to
    // 73. The rest of the bar is not painted over here.
    bar.right = p * bar.right / 100;
    dc.FillRect(&bar, &blue);
    // The brush is destroyed before the device context, in reverse order of declaration, and GDI
    // does not delete a brush that is still selected, so the old one goes back first.
    dc.SelectObject(old);
    return 1000 + p;
  }

 private:
  Trace* m_trace;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeProgress, CDialog)
  ON_MESSAGE(kPercentMessage, OnPercent)
END_MESSAGE_MAP()

// A modal dialog on template 1003 that records what reached it.
class CProbeChooser : public CDialog {
 public:
  enum class Fail { Never, InInit, InOther };
  // The template id is a parameter so that a test can also ask for one that does not exist.
  explicit CProbeChooser(UINT id = 1003, Fail fail = Fail::Never) : CDialog(id, nullptr), m_fail(fail) {}
  int okCalls = 0, otherCalls = 0, loads = 0, saves = 0;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (m_fail == Fail::InInit) throw std::bad_alloc();
    return TRUE;
  }

 protected:
  // Moves no data and just counts the direction: m_bSaveAndValidate is true when controls are read
  // into members, false when they are filled.
  void DoDataExchange(CDataExchange* pDX) override { ++(pDX->m_bSaveAndValidate ? saves : loads); }
  // Counts first, then leaves the saving exchange and the closing with IDOK to the base class.
  // Without the base call the dialog would stay open.
  void OnOK() override {
    ++okCalls;
    CDialog::OnOK();
  }
  void OnOther() {
    ++otherCalls;
    // Leaves before EndDialog, so the handler itself does not close the dialog: ending the run is
    // then up to the layer.
    if (m_fail == Fail::InOther) throw std::bad_alloc();
    EndDialog(1016);
  }

 private:
  Fail m_fail;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeChooser, CDialog)
  ON_BN_CLICKED(1016, OnOther)
END_MESSAGE_MAP()

class AfxLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without the
    // module.
    ASSERT_NE(host::Dll(), nullptr);
    AfxGetModuleState().hInstance = host::Dll();  // templates from the module
  }
};

}  // namespace

TEST_F(AfxLayer, ModelessDialogBindsItsControlsAndRunsTheCustomMessageHandler) {
  CProbeProgress::Trace trace;
  auto* dlg = new CProbeProgress(&trace);
  ASSERT_TRUE(dlg->Create(282));
  HWND hwnd = dlg->m_hWnd;
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(host::WindowText(hwnd), "备份");
  EXPECT_EQ(CDialog::FromHandle(hwnd), dlg);
  EXPECT_EQ(dlg->m_ctlStatus.m_hWnd, GetDlgItem(hwnd, kStatus));
  EXPECT_EQ(dlg->m_ctlBar.m_hWnd, GetDlgItem(hwnd, kBar));
  EXPECT_EQ(dlg->m_ctlPercent.m_hWnd, GetDlgItem(hwnd, kPercent));
  // Initialisation moved the empty strings into the controls.
  EXPECT_EQ(host::ItemText(hwnd, kStatus), "");
  // Lets the first paint messages go by before the bar is drawn, so that they do not cover it.
  Pump(300);

  dlg->m_strStatus = "正在备份 C:\\账套";
  EXPECT_EQ(SendMessageA(hwnd, kPercentMessage, 37, 0), 1037);
  EXPECT_EQ(host::ItemText(hwnd, kPercent), "37%");
  EXPECT_EQ(host::ItemText(hwnd, kStatus), "正在备份 C:\\账套");
  Pump(300);
  host::Screenshot("progress", hwnd);

  RECT bar;
  GetClientRect(dlg->m_ctlBar.m_hWnd, &bar);
  HWND barWnd = dlg->m_ctlBar.m_hWnd;
  const int y = bar.bottom / 2, width = bar.right;
  EXPECT_TRUE(IsBlue(PixelOf(barWnd, 0, y)));
  // FillRect leaves out the right edge, so with a width of 200 the last blue column is 73. The
  // next check looks at 75 and passes over the edge column itself.
  EXPECT_TRUE(IsBlue(PixelOf(barWnd, 37 * width / 100 - 1, y)));
  EXPECT_FALSE(IsBlue(PixelOf(barWnd, 37 * width / 100 + 1, y)));

  // A lower value after a higher one: the text changes, the bar stays, since
  // the bar control's unchanged empty text is not set again.
  SendMessageA(hwnd, kPercentMessage, 100, 0);
  Pump(200);
  SendMessageA(hwnd, kPercentMessage, 20, 0);
  Pump(300);
  EXPECT_EQ(host::ItemText(hwnd, kPercent), "20%");
  EXPECT_TRUE(IsBlue(PixelOf(barWnd, width - 1, y)));

  // The handler's paint cycle validates the dialog's pending update region.
  InvalidateRect(hwnd, nullptr, TRUE);
  // Makes sure an update region is really pending; otherwise the check after the message would
  // pass without proving anything.
  ASSERT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));
  SendMessageA(hwnd, kPercentMessage, 20, 0);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "the paint cycle did not validate the dialog";

  // Controls back into members.
  SetDlgItemTextA(hwnd, kStatus, "已改");
  dlg->UpdateData(TRUE);
  EXPECT_EQ(dlg->m_strStatus, "已改");
  EXPECT_EQ(dlg->m_strPercent, "20%");

  // Destroying the window runs PostNcDestroy once, which deletes the object.
  EXPECT_TRUE(dlg->DestroyWindow());
  EXPECT_FALSE(IsWindow(hwnd));
  // From here the test reads the Trace, since dlg points to a deleted object.
  EXPECT_EQ(trace.postNcDestroyCalls, 1);
  EXPECT_TRUE(trace.deleted);
  EXPECT_EQ(CDialog::FromHandle(hwnd), nullptr);
}

TEST_F(AfxLayer, ModelessDialogIsOwnedByTheActiveWindowWhichStaysEnabled) {
  HWND owner = CreateWindowExA(0, "STATIC", "宿主", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
  SetActiveWindow(owner);
  // Create is given no parent, so the expected owner comes from the active window. The test makes
  // sure of that window before it creates the dialog.
  ASSERT_EQ(GetActiveWindow(), owner);
  CProbeProgress::Trace trace;
  auto* dlg = new CProbeProgress(&trace);
  ASSERT_TRUE(dlg->Create(282));
  EXPECT_EQ(GetWindow(dlg->m_hWnd, GW_OWNER), owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
  dlg->DestroyWindow();
  EXPECT_TRUE(trace.deleted);
  DestroyWindow(owner);
}

TEST_F(AfxLayer, ModalRunRoutesButtonsAndKeysThroughTheMessageMaps) {
  enum class Act { OtherButton, EnterKey, OkButton, EscapeKey, CloseBox };
  struct Case {
    Act act;
    INT_PTR result;
    int okCalls, otherCalls, saves;
  };
  const Case cases[] = {
      {Act::OtherButton, 1016, 0, 1, 0},   // derived class's own entry
      {Act::EnterKey, IDOK, 1, 0, 1},      // dialog manager -> IDOK -> OnOK override -> exchange
      {Act::OkButton, IDOK, 1, 0, 1},
      {Act::EscapeKey, IDCANCEL, 0, 0, 0},
      {Act::CloseBox, IDCANCEL, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.act));
    // Set up before DoModal, which blocks this thread. The join comes before the counters are read
    // and before c, captured by reference, moves on to the next case.
    host::Watcher watcher([&](host::Watcher& w) {
      HWND dlg = w.WaitForWindow("选择目录");
      if (!dlg) return host::Watcher::Rescue();
      switch (c.act) {
        case Act::OtherButton: host::PressButton(GetDlgItem(dlg, 1016)); break;
        case Act::EnterKey: host::PostKey(dlg, VK_RETURN); break;
        case Act::OkButton: host::PressButton(GetDlgItem(dlg, IDOK)); break;
        case Act::EscapeKey: host::PostKey(dlg, VK_ESCAPE); break;
        case Act::CloseBox: host::PostCloseBox(dlg); break;
      }
      if (!w.WaitUntilClosed(dlg)) host::Watcher::Rescue();
    });
    CProbeChooser dlg;
    EXPECT_EQ(dlg.DoModal(), c.result);
    watcher.Join();
    EXPECT_EQ(dlg.loads, 1) << "OnInitDialog exchanges data into the controls once";
    EXPECT_EQ(dlg.okCalls, c.okCalls);
    EXPECT_EQ(dlg.otherCalls, c.otherCalls);
    EXPECT_EQ(dlg.saves, c.saves);
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "the object is unbound once its window is gone";
  }
}

TEST_F(AfxLayer, ModalRunOfAMissingTemplateGivesMinusOne) {
  CProbeChooser dlg(4242);
  EXPECT_EQ(dlg.DoModal(), -1);
  // With no template there is no window, so OnInitDialog and its exchange do not run.
  EXPECT_EQ(dlg.loads, 0);
}

TEST_F(AfxLayer, BrushIsDeletedWithItsObject) {
  HBRUSH handle;
  {
    CBrush brush(RGB(0, 0, 255));
    handle = brush.GetSafeHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_BRUSH));
    LOGBRUSH info = {};
    GetObjectA(handle, sizeof info, &info);
    EXPECT_EQ(info.lbColor, RGB(0, 0, 255));
    EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_SOLID));
  }
  // The raw handle value was kept past the scope; GetObjectType gives 0 for a handle that no
  // longer names an object.
  EXPECT_EQ(GetObjectType(handle), 0u);
}

TEST_F(AfxLayer, WindowsNotMadeByTheLayerHaveNoDialogObject) {
  HWND plain = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(CDialog::FromHandle(plain), nullptr);
  EXPECT_EQ(CDialog::FromHandle(nullptr), nullptr);
  DestroyWindow(plain);
}

TEST_F(AfxLayer, ExceptionFromAModalHandlerEndsTheRunAndReachesTheCaller) {
  struct Case {
    CProbeChooser::Fail fail;
    // InInit ends the dialog before a button can be pressed, hence 0. InOther counts the call
    // before it throws, hence 1.
    int otherCalls;
  };
  const Case cases[] = {
      {CProbeChooser::Fail::InInit, 0},
      {CProbeChooser::Fail::InOther, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fail));
    host::Watcher watcher([&](host::Watcher& w) {
      if (c.fail == CProbeChooser::Fail::InInit) {
        // Ended inside its initialisation: the dialog never shows.
        if (!w.StaysAbsent("选择目录", "#32770", 1000)) {
          ADD_FAILURE() << "the dialog showed";
          host::Watcher::Rescue();
        }
        return;
      }
      HWND dlg = w.WaitForWindow("选择目录");
      if (!dlg) return host::Watcher::Rescue();
      host::PressButton(GetDlgItem(dlg, 1016));
      if (!w.WaitUntilClosed(dlg)) host::Watcher::Rescue();
    });
    CProbeChooser dlg(1003, c.fail);
    // The exception starts in a handler that the system called, yet it must arrive here with its
    // type intact.
    EXPECT_THROW(dlg.DoModal(), std::bad_alloc);
    watcher.Join();
    EXPECT_EQ(dlg.otherCalls, c.otherCalls);
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "the window outlived the failed run";
    EXPECT_EQ(host::FindTopLevel("选择目录"), nullptr);
  }
}

TEST_F(AfxLayer, ExceptionWhileAModelessWindowInitialisesDestroysItAndReachesTheCaller) {
  CProbeProgress::Trace trace;
  trace.failInit = true;
  auto* dlg = new CProbeProgress(&trace);
  // The test does not delete dlg after the throw: destroying the half-initialised window already
  // ran PostNcDestroy, and a second delete would free the object twice.
  EXPECT_THROW(dlg->Create(282), std::bad_alloc);
  EXPECT_EQ(trace.postNcDestroyCalls, 1);
  EXPECT_TRUE(trace.deleted) << "the object outlived its window";
  EXPECT_EQ(host::FindTopLevel("备份"), nullptr);
}
