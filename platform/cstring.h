// CString: the class library's string as the module uses it. A byte string in
// GBK; lengths and positions count bytes. Allocation failure throws
// std::bad_alloc, which every export catches at its boundary.
#pragma once

#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_data(text ? text : "") {}  // NOLINT: implicit like the original
  CString(const char* text, int length) : m_data(text, static_cast<size_t>(length)) {}
  CString(const CString&) = default;
  CString& operator=(const CString&) = default;
  CString& operator=(const char* text) { m_data = text ? text : ""; return *this; }

  int GetLength() const { return static_cast<int>(m_data.size()); }
  bool IsEmpty() const { return m_data.empty(); }
  void Empty() { m_data.clear(); }
  operator const char*() const { return m_data.c_str(); }  // NOLINT: implicit like the original
  const char* c_str() const { return m_data.c_str(); }
  char operator[](int index) const { return m_data[static_cast<size_t>(index)]; }

  CString& operator+=(const CString& other) { m_data += other.m_data; return *this; }
  CString& operator+=(const char* text) { if (text) m_data += text; return *this; }
  CString& operator+=(char ch) { m_data += ch; return *this; }
  friend CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
  friend CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
  friend CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
  friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
  friend bool operator==(const CString& a, const CString& b) { return a.m_data == b.m_data; }
  friend bool operator==(const CString& a, const char* b) { return a.m_data == (b ? b : ""); }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }

  // The piece of count bytes from start (clamped to the string).
  CString Mid(int start, int count) const;
  CString Mid(int start) const { return Mid(start, GetLength()); }
  CString Left(int count) const { return Mid(0, count); }
  CString Right(int count) const;

  // Replaces the contents with printf-style formatting.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // Removes space, tab, line feed, vertical tab, form feed and carriage
  // return at the ends.
  void TrimRight();
  void TrimLeft();
  // Upper-cases ASCII letters, leaving both bytes of every GBK double-byte
  // character alone (a trail byte may look like a letter).
  void MakeUpper();

  // A writable buffer of at least minLength bytes plus the terminator;
  // ReleaseBuffer takes the new length (-1: up to the first NUL).
  char* GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);

 private:
  std::string m_data;
};
