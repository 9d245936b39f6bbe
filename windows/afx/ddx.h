// Dialog data exchange: moving member values to and from controls.
#pragma once

#include "windows/afx/window.h"
#include "platform/cstring.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  BOOL m_bSaveAndValidate;  // TRUE: controls into members
  CWnd* m_pDlgWnd;

  HWND Control(int nIDC) const { return ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC); }
};

// Binds control nIDC to rControl the first time round.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// A CString to or from the control's text. Setting leaves a control whose
// text is already the same alone, so that it is not repainted.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
