// Device contexts and brushes that release what they hold.
#pragma once

#include <windows.h>

class CWnd;

// A solid brush of one colour, deleted with the object.
class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  ~CBrush() { DeleteObject(); }
  CBrush(const CBrush&) = delete;
  CBrush& operator=(const CBrush&) = delete;

  BOOL CreateSolidBrush(COLORREF colour);
  BOOL DeleteObject();
  HBRUSH GetSafeHandle() const { return m_hBrush; }
  operator HBRUSH() const { return m_hBrush; }  // NOLINT: implicit like the original

 private:
  HBRUSH m_hBrush = nullptr;
};

// A device context handle; the derived classes say where it comes from.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT: implicit like the original

  // Selects the brush and returns the one it replaced.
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
  explicit CClientDC(HWND hWnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};
