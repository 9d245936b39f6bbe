/*
 * Forwards window operations to the held handle and routes messages through the message maps.
 * OnWndMsg sends WM_COMMAND to OnCommand and looks up other messages itself; both walk from the
 * most derived table to the base, and the first match wins.
 */
#include "windows/afx/window.h"

BOOL CWnd::Attach(HWND hWnd) {
  // An object holds one window at a time; a second Attach is refused until Detach.
  if (!hWnd || m_hWnd) return FALSE;
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  m_hWnd = nullptr;
  return hWnd;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::DestroyWindow() {
  HWND hWnd = m_hWnd;
  return hWnd ? ::DestroyWindow(hWnd) : FALSE;
}

void CWnd::OnFinalDestroy() {
  // The handle is cleared first because PostNcDestroy may delete the object; nothing may touch
  // members after it.
  Detach();
  PostNcDestroy();
}

const AfxMessageMap* CWnd::GetThisMessageMap() {
  static const AfxMessageMapEntry entries[] = {{0, 0, 0, nullptr, nullptr}};
  static const AfxMessageMap map = {nullptr, entries};
  return &map;
}

const AfxMessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // A click on button 1 arrives as id 1 with code 0 (BN_CLICKED), which is why ON_COMMAND entries,
  // stored with code 0, match it.
  const UINT code = HIWORD(wParam), id = LOWORD(wParam);
  for (const AfxMessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const AfxMessageMapEntry* e = map->entries; e->message; ++e) {
      if (e->message == WM_COMMAND && e->onCommand && e->code == code && e->id == id) {
        (this->*(e->onCommand))();
        return TRUE;
      }
    }
  }
  return FALSE;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return false;
    *result = 0;
    return true;
  }
  for (const AfxMessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const AfxMessageMapEntry* e = map->entries; e->message; ++e) {
      if (e->message == message && e->onMessage) {
        *result = (this->*(e->onMessage))(wParam, lParam);
        return true;
      }
    }
  }
  return false;
}
