/*
 * Copies text between controls and CString members in the direction the CDataExchange gives, and
 * binds CWnd members to their controls.
 */
#include "windows/afx/ddx.h"

namespace {

CString TextOf(HWND control) {
  CString text;
  const int length = GetWindowTextLengthA(control);
  char* buffer = text.GetBuffer(length);
  // The size passed counts the terminator, the returned length does not: for "abc", 4 goes in and
  // 3 comes back.
  text.ReleaseBuffer(GetWindowTextA(control, buffer, length + 1));
  return text;
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd) return;
  rControl.Attach(pDX->Control(nIDC));
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND control = pDX->Control(nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate) {
    value = TextOf(control);
  } else if (TextOf(control) != value) {
    SetWindowTextA(control, value);
  }
}
