/*
 * Wraps GDI calls on a device context that CPaintDC or CClientDC obtains in its constructor and
 * gives back in its destructor, using its own copy of the window handle.
 */
#include "windows/afx/gdi.h"

#include "windows/afx/window.h"

HGDIOBJ CDC::SelectObject(CBrush* brush) { return SelectObject(static_cast<HGDIOBJ>(brush->GetSafeHandle())); }
// Keep the returned object and select it back before the brush is destroyed: GDI does not delete a
// selected brush.
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
void CDC::FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush->GetSafeHandle()); }

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
}
