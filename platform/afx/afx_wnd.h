// CWnd: a window handle with the operations the module's classes use, and the
// dispatch of messages through the class's message map.
#pragma once

#include <windows.h>

#include "platform/afx/afx_msgmap.h"
#include "platform/cstring.h"

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  static HWND SafeHwnd(const CWnd* wnd) { return wnd ? wnd->m_hWnd : nullptr; }
  operator HWND() const { return m_hWnd; }  // NOLINT: implicit like the original

  // Binds an existing window to this object (and the object to the window in
  // the thread's handle map); Detach undoes it and returns the handle.
  BOOL Attach(HWND hWnd);
  HWND Detach();

  // The object bound to hWnd; FromHandle falls back on a temporary object
  // that lives until the current message has been handled.
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  void SetWindowText(const char* text);
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;

  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  CWnd* GetOwner() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void UpdateWindow();
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;

  // Centres the window over its owner when that is visible and not
  // minimised, else in the primary monitor's work area; kept inside it.
  void CenterWindow();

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

  friend struct AfxDispatchScope;
};

// Counts nested message dispatches on this thread; when the outermost one
// ends, the temporary objects that FromHandle made are freed.
struct AfxDispatchScope {
  AfxDispatchScope();
  ~AfxDispatchScope();
  AfxDispatchScope(const AfxDispatchScope&) = delete;
  AfxDispatchScope& operator=(const AfxDispatchScope&) = delete;
};

// Frees the calling thread's handle maps (thread detach, process detach).
void AfxFreeThreadState();
