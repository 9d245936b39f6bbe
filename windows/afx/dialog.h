// CDialog: a dialog made from a template in this module's resources, modal
// (DoModal) or modeless (Create), with data exchange and a message map. The
// window's user data (DWLP_USER) holds the object from WM_INITDIALOG until
// WM_NCDESTROY.
#pragma once

#include <windows.h>

#include <exception>

#include "windows/afx/window.h"

class CDataExchange;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // The object bound to a window of this layer's dialogs, or null (any
  // other window, or one that has gone).
  static CDialog* FromHandle(HWND hWnd);

  // Runs the dialog inside the call; returns the value given to EndDialog,
  // or -1 when the dialog could not be created. An exception thrown by a
  // handler ends the run and is rethrown here.
  virtual INT_PTR DoModal();

  // Makes the modeless window; TRUE when it exists. An exception thrown
  // while the window initialises destroys it and is rethrown here.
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
  INT_PTR Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  void RethrowFailure();

  bool m_bCreated = false;          // WM_INITDIALOG reached the object
  bool m_bModal = false;            // inside DoModal
  std::exception_ptr m_failure;     // thrown by a handler, kept for the caller
};

// The dialog procedure of every CDialog. No exception leaves it: one thrown
// by a handler is kept in the object (see DoModal and Create); in a message
// sent to a modeless window after Create it ends that message only.
INT_PTR CALLBACK AfxDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
