/*
 * Ties GDI brushes and window device contexts to the lifetime of C++ objects. The paint and client
 * contexts keep their window handle because EndPaint and ReleaseDC need it again in the
 * destructor.
 */
#include "platform/afx/afx_gdi.h"

#include "platform/afx/afx_wnd.h"

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
  // Frees the brush held before, so calling this twice on one object does not leak the first
  // handle.
  DeleteObject();
  m_hBrush = ::CreateSolidBrush(colour);
  return m_hBrush != nullptr;
}

BOOL CBrush::DeleteObject() {
  if (!m_hBrush) return FALSE;
  const BOOL deleted = ::DeleteObject(m_hBrush);
  m_hBrush = nullptr;
  return deleted;
}

HGDIOBJ CDC::SelectObject(CBrush* brush) { return SelectObject(static_cast<HGDIOBJ>(brush->GetSafeHandle())); }
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
void CDC::FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush->GetSafeHandle()); }

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

CClientDC::CClientDC(CWnd* wnd) : CClientDC(wnd->m_hWnd) {}
CClientDC::CClientDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::GetDC(hWnd); }
CClientDC::~CClientDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
}
