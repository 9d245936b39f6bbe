// CWnd: a window handle with the few operations the module's windows use,
// and the dispatch of messages through the class's message map. There is no
// handle map: a dialog finds its object in the window's user data
// (CDialog::FromHandle), and a control bound by DDX_Control is only a handle.
#pragma once

#include <windows.h>

#include "windows/afx/message_map.h"

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  static HWND SafeHwnd(const CWnd* wnd) { return wnd ? wnd->m_hWnd : nullptr; }

  // Binds an existing window to this object; Detach undoes it and returns
  // the handle.
  BOOL Attach(HWND hWnd);
  HWND Detach();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void GetClientRect(RECT* rect) const;
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  HICON SetIcon(HICON icon, BOOL bigIcon);

  // The object may be gone once the window is (PostNcDestroy).
  virtual BOOL DestroyWindow();

 protected:
  // Runs after the window has received its last message (WM_NCDESTROY) and
  // the object has been unbound from it. A heap object may delete itself.
  virtual void PostNcDestroy() {}

  // Looks the message up in the class's message map and its bases; true
  // when a handler ran, *result holding its value.
  virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

  static const AfxMessageMap* GetThisMessageMap();
  virtual const AfxMessageMap* GetMessageMap() const;

  // Unbinds the object when its window has gone and calls PostNcDestroy.
  void OnFinalDestroy();
};
