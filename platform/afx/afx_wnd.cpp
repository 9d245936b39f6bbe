/*
 * Binds window objects to handles, forwards window operations to the Win32 calls and finds the
 * handler for a message. Attach and Detach keep m_hWnd and the permanent map in step; FromHandle
 * consults that map first and only then falls back on a temporary wrapper. OnWndMsg walks the
 * message maps from the most derived class towards its bases, but hands WM_COMMAND to OnCommand,
 * which also matches the notification code and control id. The handle maps belong to the calling
 * thread, so a binding made on one thread is not found from another.
 */
#include "platform/afx/afx_wnd.h"

#include "platform/afx/afx_handle_map.h"
#include "platform/afx/afx_placement.h"

CWnd::~CWnd() {
  // A bound object must leave the permanent map before its memory goes, or FromHandlePermanent
  // would return a dangling pointer. Temporary objects have m_hWnd cleared before they are freed
  // and skip this.
  if (m_hWnd) Detach();
}

BOOL CWnd::Attach(HWND hWnd) {
  // An object holds one window at a time, so binding it to another needs Detach first.
  if (!hWnd || m_hWnd) return FALSE;
  m_hWnd = hWnd;
  AfxGetThreadState().permanent[hWnd] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd) {
    auto& permanent = AfxGetThreadState().permanent;
    auto it = permanent.find(hWnd);
    // Attach overwrites the entry when a second object binds the same handle, so the entry is
    // erased only while it still points here.
    if (it != permanent.end() && it->second == this) permanent.erase(it);
  }
  m_hWnd = nullptr;
  return hWnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto& permanent = AfxGetThreadState().permanent;
  auto it = permanent.find(hWnd);
  return it == permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* bound = FromHandlePermanent(hWnd)) return bound;
  auto& temporary = AfxGetThreadState().temporary;
  // operator[] adds an empty slot on the first request; later requests find the same object until
  // the temporaries are freed.
  auto& slot = temporary[hWnd];
  if (!slot) {
    slot.reset(new CWnd);
    slot->m_hWnd = hWnd;  // not entered in the permanent map
  }
  return slot.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

void CWnd::GetWindowText(CString& text) const {
  const int length = GetWindowTextLength();
  char* buffer = text.GetBuffer(length);
  // The reported length can exceed the text actually copied, so the string is cut to the returned
  // count. The extra byte is for the terminator.
  const int copied = ::GetWindowTextA(m_hWnd, buffer, length + 1);
  text.ReleaseBuffer(copied);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::CenterWindow() { AfxCenterWindow(m_hWnd); }

BOOL CWnd::DestroyWindow() {
  // The object may be gone once the window is (PostNcDestroy).
  HWND hWnd = m_hWnd;
  return hWnd ? ::DestroyWindow(hWnd) : FALSE;
}

void CWnd::OnFinalDestroy() {
  // Detach comes first because PostNcDestroy may delete the object, after which no member may be
  // touched.
  Detach();
  PostNcDestroy();
}

const AfxMessageMap* CWnd::GetThisMessageMap() {
  // The zeroed entry ends the table, since the lookups stop at message 0; the null base below ends
  // the chain.
  static const AfxMessageMapEntry entries[] = {{0, 0, 0, nullptr, nullptr}};
  static const AfxMessageMap map = {nullptr, entries};
  return &map;
}

const AfxMessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // wParam packs both values: 0x00010064 gives code 1 and id 100.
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
    // Without a matching command handler the message counts as unhandled and *result stays
    // untouched.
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
