/*
 * Ties Win32 dialog windows to CDialog objects. DoModal and Create pass the object as the creation
 * parameter; AfxDialogProc takes it from WM_INITDIALOG, stores it in DWLP_USER and sends later
 * messages to its OnWndMsg. UpdateData drives DoDataExchange both ways: FALSE from OnInitDialog,
 * TRUE from OnOK. The tie ends at WM_NCDESTROY or in the destructor, whichever comes first.
 */
#include "platform/afx/afx_dialog.h"

#include "platform/afx/afx_app.h"
#include "platform/afx/afx_ddx.h"
#include "platform/afx/afx_placement.h"

namespace {

// Messages whose dialog-procedure result is the message's own value rather
// than a handled flag with the value in DWLP_MSGRESULT.
bool ReturnsValueDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

// Null before WM_INITDIALOG has bound the object, so earlier messages such as WM_SETFONT get
// default handling.
CDialog* DialogOf(HWND hWnd) { return reinterpret_cast<CDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER)); }

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // Unbind first: the window's last messages must not reach a dying object.
    HWND hWnd = m_hWnd;
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    Detach();
    ::DestroyWindow(hWnd);
  }
}

INT_PTR CDialog::DoModal() {
  HWND top = nullptr;
  HWND owner = AfxGetModalOwner(SafeHwnd(m_pParentWnd), &top);
  if (top) ::EnableWindow(top, FALSE);
  m_bCreated = false;
  // The dialog manager disables the owner for the run and enables it again.
  INT_PTR result = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDHelp), owner, AfxDialogProc,
                                   reinterpret_cast<LPARAM>(this));
  // AfxDialogProc sets m_bCreated at WM_INITDIALOG. If it is still false, no dialog came up, and
  // the caller gets -1 even where DialogBoxParamA gave 0, as it does for an invalid owner.
  if (!m_bCreated) result = -1;
  if (top) ::EnableWindow(top, TRUE);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDHelp = nIDTemplate;
  m_pParentWnd = pParentWnd;
  m_bCreated = false;
  HWND owner = AfxGetModelessOwner(SafeHwnd(pParentWnd));
  HWND hWnd = CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDTemplate), owner, AfxDialogProc,
                                 reinterpret_cast<LPARAM>(this));
  // CreateDialogParamA sends WM_INITDIALOG before it returns, so OnInitDialog has already run by
  // now.
  return hWnd != nullptr;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK AfxDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  AfxDispatchScope scope;
  if (message == WM_INITDIALOG) {
    CDialog* dlg = reinterpret_cast<CDialog*>(lParam);
    if (!dlg) return TRUE;
    SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dlg));
    dlg->Attach(hWnd);
    dlg->m_bCreated = true;
    RECT before;
    // Position and style are taken before OnInitDialog, which may change both; AfxCenterOnOpen is
    // given the earlier values.
    GetWindowRect(hWnd, &before);
    const DWORD styleBefore = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
    const BOOL setFocus = dlg->OnInitDialog();
    // OnInitDialog may have destroyed the window.
    if (IsWindow(hWnd)) AfxCenterOnOpen(hWnd, before, styleBefore);
    return setFocus;
  }

  CDialog* dlg = DialogOf(hWnd);
  if (!dlg) return FALSE;
  LRESULT result = 0;
  if (message == WM_NCDESTROY) {
    // The object handles this last message while still bound. The slot is cleared before
    // OnFinalDestroy, after which dlg may not be used.
    dlg->OnWndMsg(message, wParam, lParam, &result);
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    dlg->OnFinalDestroy();  // may delete the object
    return FALSE;
  }
  // FALSE leaves the message to the dialog manager's default handling.
  if (!dlg->OnWndMsg(message, wParam, lParam, &result)) return FALSE;
  // For these the system takes the return value itself, for example the brush from a WM_CTLCOLOR
  // message, and does not read DWLP_MSGRESULT.
  if (ReturnsValueDirectly(message)) return static_cast<INT_PTR>(result);
  SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);  // harmless if the window is gone
  return TRUE;
}
