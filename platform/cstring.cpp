/*
 * Implements the byte-string operations that need more than one std::string call: clamped slicing,
 * formatting, trimming, upper-casing and direct buffer access. GetBuffer and ReleaseBuffer work as
 * a pair: the first makes room for a caller to write into, the second sets the final length.
 */
#include "platform/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/text.h"

using vamor::IsGbkLeadByte;
using vamor::IsTrimmedSpace;

CString CString::Mid(int start, int count) const {
  const int length = GetLength();
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  // Comparing with what remains avoids start + count, which could overflow. For 10 bytes, Mid(7,
  // 5) yields the last 3.
  if (count > length - start) count = length - start;
  return CString(m_data.c_str() + start, count);
}

CString CString::Right(int count) const {
  const int length = GetLength();
  if (count < 0) count = 0;
  if (count > length) count = length;
  return Mid(length - count, count);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so the writing pass needs one of its own.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    va_end(args);
    m_data.clear();
    return;
  }
  // Formatting into a separate buffer leaves m_data intact meanwhile, so an argument may point
  // into this same string.
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  va_end(args);
  m_data.assign(buf.data(), static_cast<size_t>(needed));
}

void CString::TrimRight() {
  size_t end = m_data.size();
  while (end > 0 && IsTrimmedSpace(static_cast<unsigned char>(m_data[end - 1]))) --end;
  m_data.resize(end);
}

void CString::TrimLeft() {
  size_t begin = 0;
  while (begin < m_data.size() && IsTrimmedSpace(static_cast<unsigned char>(m_data[begin]))) ++begin;
  m_data.erase(0, begin);
}

void CString::MakeUpper() {
  for (size_t i = 0; i < m_data.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(m_data[i]);
    if (IsGbkLeadByte(c) && i + 1 < m_data.size()) {
      ++i;  // skip the trail byte
    } else if (c >= 'a' && c <= 'z') {
      m_data[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

char* CString::GetBuffer(int minLength) {
  if (minLength < 0) minLength = 0;
  // Only grows; a longer string keeps its length until ReleaseBuffer.
  if (m_data.size() < static_cast<size_t>(minLength)) m_data.resize(static_cast<size_t>(minLength));
  return &m_data[0];
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    newLength = static_cast<int>(std::strlen(m_data.c_str()));
  }
  m_data.resize(static_cast<size_t>(newLength));
}
