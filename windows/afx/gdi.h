// Device contexts and brushes that release what they hold.
#pragma once

#include <windows.h>

class CWnd;

// A solid brush of one colour, deleted with the object.
class CBrush {
 public:
  explicit CBrush(COLORREF colour) : m_hBrush(::CreateSolidBrush(colour)) {}
  ~CBrush() {
    if (m_hBrush) ::DeleteObject(m_hBrush);
  }
  CBrush(const CBrush&) = delete;
  CBrush& operator=(const CBrush&) = delete;

  HBRUSH GetSafeHandle() const { return m_hBrush; }

 private:
  HBRUSH m_hBrush;
};

// A device context handle; the derived classes say where it comes from.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;

  // Selects the brush and returns the object it replaced.
  HGDIOBJ SelectObject(CBrush* brush);
  HGDIOBJ SelectObject(HGDIOBJ object);
  void FillRect(const RECT* rect, CBrush* brush);
};

// A paint cycle (BeginPaint .. EndPaint) held open on a window while it lives.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};

// The client-area device context of a window (GetDC .. ReleaseDC).
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};
