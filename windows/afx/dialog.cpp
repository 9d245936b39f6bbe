#include "windows/afx/dialog.h"

#include "windows/afx/app.h"
#include "windows/afx/ddx.h"
#include "windows/afx/placement.h"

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

CDialog* BoundDialog(HWND hWnd) { return reinterpret_cast<CDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER)); }

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // Unbind first: the window's last messages must not reach a dying object.
    HWND hWnd = Detach();
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    ::DestroyWindow(hWnd);
  }
}

CDialog* CDialog::FromHandle(HWND hWnd) {
  if (!hWnd || GetWindowLongPtrA(hWnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&AfxDialogProc)) return nullptr;
  return BoundDialog(hWnd);
}

void CDialog::RethrowFailure() {
  if (!m_failure) return;
  std::exception_ptr failure = m_failure;
  m_failure = nullptr;
  std::rethrow_exception(failure);
}

INT_PTR CDialog::DoModal() {
  HWND top = nullptr;
  HWND owner = AfxGetModalOwner(SafeHwnd(m_pParentWnd), &top);
  if (top) ::EnableWindow(top, FALSE);
  m_bCreated = false;
  m_bModal = true;
  m_failure = nullptr;
  // The dialog manager disables the owner for the run and enables it again.
  INT_PTR result = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDHelp), owner, AfxDialogProc,
                                   reinterpret_cast<LPARAM>(this));
  m_bModal = false;
  if (!m_bCreated) result = -1;
  if (top) ::EnableWindow(top, TRUE);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  RethrowFailure();
  return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDHelp = nIDTemplate;
  m_pParentWnd = pParentWnd;
  m_bCreated = false;
  m_failure = nullptr;
  HWND owner = AfxGetModelessOwner(SafeHwnd(pParentWnd));
  HWND hWnd = CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDTemplate), owner, AfxDialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (m_failure) {
    // Taken before the window goes: PostNcDestroy may delete the object.
    std::exception_ptr failure = m_failure;
    m_failure = nullptr;
    if (hWnd) ::DestroyWindow(hWnd);
    std::rethrow_exception(failure);
  }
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

INT_PTR CDialog::Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    Attach(hWnd);
    m_bCreated = true;
    RECT before;
    GetWindowRect(hWnd, &before);
    const DWORD styleBefore = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
    const BOOL setFocus = OnInitDialog();
    if (IsWindow(hWnd)) AfxCenterOnOpen(hWnd, before, styleBefore);
    return setFocus;
  }
  LRESULT result = 0;
  if (message == WM_NCDESTROY) {
    OnWndMsg(message, wParam, lParam, &result);
    SetWindowLongPtrA(hWnd, DWLP_USER, 0);
    OnFinalDestroy();  // may delete the object
    return FALSE;
  }
  if (!OnWndMsg(message, wParam, lParam, &result)) return FALSE;
  if (ReturnsValueDirectly(message)) return static_cast<INT_PTR>(result);
  SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);  // harmless if the window is gone
  return TRUE;
}

INT_PTR CALLBACK AfxDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* dlg = message == WM_INITDIALOG ? reinterpret_cast<CDialog*>(lParam) : BoundDialog(hWnd);
  if (!dlg) return message == WM_INITDIALOG;
  try {
    return dlg->Dispatch(hWnd, message, wParam, lParam);
  } catch (...) {
    // Nothing unwinds through the system's frames. A modal run ends here;
    // DoModal or Create hands the exception on once the system has returned.
    dlg->m_failure = std::current_exception();
    if (dlg->m_bModal) ::EndDialog(hWnd, -1);
    return FALSE;
  }
}
