/*
 * Appends JSON to one string as the calls come, without building a tree. Each value passes through
 * Key, which writes the comma and the name, so callers give a key inside an object and none inside
 * an array. Every Begin needs its matching End, since m_first grows and shrinks with them.
 */
#include "tools/json_out.h"

#include <cmath>
#include <cstdio>

namespace vamor::cli {
namespace {

// Length of the UTF-8 sequence at p (n bytes left), or 0 when it is none.
size_t Utf8Length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // 0xC0 and 0xC1 could only begin a two-byte form of an ASCII character, which UTF-8 forbids.
  if (length == 0 || length > n || (length == 2 && c < 0xC2)) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  char escape[8];
  while (n > 0) {
    const unsigned char c = *p;
    const size_t length = Utf8Length(p, n);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || length == 0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
      n -= length;
      continue;
    }
    ++p;
    --n;
  }
  return out + "\"";
}

void JsonOut::Key(const char* key) {
  if (!m_first.empty()) {
    // Begin calls come here before pushing their own flag, so a nested container counts as a value
    // of its parent and whatever follows it there gets a comma.
    if (!m_first.back()) m_text += ", ";
    m_first.back() = false;
  }
  if (key) m_text += JsonQuote(key) + ": ";
}

JsonOut& JsonOut::BeginObject(const char* key) {
  Key(key);
  m_text += "{";
  m_first.push_back(true);
  return *this;
}

JsonOut& JsonOut::EndObject() {
  m_text += "}";
  m_first.pop_back();
  return *this;
}

JsonOut& JsonOut::BeginArray(const char* key) {
  Key(key);
  m_text += "[";
  m_first.push_back(true);
  return *this;
}

JsonOut& JsonOut::EndArray() {
  m_text += "]";
  m_first.pop_back();
  return *this;
}

JsonOut& JsonOut::Str(const char* key, const std::string& value) {
  Key(key);
  m_text += JsonQuote(value);
  return *this;
}

JsonOut& JsonOut::Int(const char* key, int64_t value) {
  Key(key);
  m_text += std::to_string(value);
  return *this;
}

JsonOut& JsonOut::Num(const char* key, double value) {
  Key(key);
  // JSON has no way to write NaN or an infinity.
  if (!std::isfinite(value)) {
    m_text += "null";
    return *this;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  m_text += text;
  return *this;
}

JsonOut& JsonOut::Bool(const char* key, bool value) {
  Key(key);
  m_text += value ? "true" : "false";
  return *this;
}

JsonOut& JsonOut::Null(const char* key) {
  Key(key);
  m_text += "null";
  return *this;
}

}  // namespace vamor::cli
