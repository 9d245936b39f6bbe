// CDialog: a dialog made from a template in this module's resources, modal
// (DoModal) or modeless (Create), with data exchange and a message map.
#pragma once

#include <windows.h>

#include "platform/afx/afx_wnd.h"

class CDataExchange;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Runs the dialog inside the call; returns the value given to EndDialog,
  // or -1 when the dialog could not be created.
  virtual INT_PTR DoModal();

  // Makes the modeless window; TRUE when it exists.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  void EndDialog(int nResult);

  // FALSE: members into controls; TRUE: controls into members.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL OnInitDialog();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDHelp;  // the template number
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

  friend INT_PTR CALLBACK AfxDialogProc(HWND, UINT, WPARAM, LPARAM);
  bool m_bCreated = false;  // WM_INITDIALOG reached the object
};

INT_PTR CALLBACK AfxDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
