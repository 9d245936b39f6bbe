// Text from one character set into another with the system's code page
// conversions (936 for GBK, 65001 for UTF-8), through UTF-16.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/charset.h"

namespace vamor::platform {
namespace {

UINT CodePageOf(const char* name) {
  const std::string n(name);
  if (n == "GBK" || n == "CP936" || n == "GB2312") return 936;
  if (n == "UTF-8" || n == "UTF8") return CP_UTF8;
  throw std::runtime_error("no conversion for the character set " + n);
}

// The bytes of the character that begins at text[at] in the code page.
size_t CharacterBytes(UINT codePage, const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t n = 1;
  if (codePage == 936) {
    n = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
  } else if (lead >= 0xF0) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = 3;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  return n <= text.size() - at ? n : text.size() - at;
}

// One character to UTF-16; false when its bytes are not one in the code page.
bool Widen(UINT codePage, const char* bytes, size_t size, std::wstring* out) {
  wchar_t wide[4];
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), wide, 4);
  if (n <= 0) return false;
  out->append(wide, static_cast<size_t>(n));
  return true;
}

// One character (one or two UTF-16 units) into the code page; false when
// the code page has no such character.
bool Narrow(UINT codePage, const wchar_t* wide, int size, std::string* out) {
  char bytes[8];
  BOOL defaulted = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int n = WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, size, bytes,
                                    sizeof bytes, nullptr, utf8 ? nullptr : &defaulted);
  if (n <= 0 || defaulted) return false;
  out->append(bytes, static_cast<size_t>(n));
  return true;
}

[[noreturn]] void Unconvertible() { throw std::runtime_error("text cannot be converted"); }

}  // namespace

std::string ConvertCharset(const std::string& text, const char* from, const char* to, bool lenient, bool* ok) {
  if (ok) *ok = true;
  const UINT fromPage = CodePageOf(from);
  const UINT toPage = CodePageOf(to);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = CharacterBytes(fromPage, text, at);
    std::wstring wide;
    bool converted = Widen(fromPage, text.data() + at, n, &wide);
    if (converted) converted = Narrow(toPage, wide.data(), static_cast<int>(wide.size()), &out);
    if (converted) {
      at += n;
      continue;
    }
    if (ok) *ok = false;
    if (!lenient) Unconvertible();
    // As iconv goes on: the first byte becomes '?', the rest is read again.
    out += '?';
    ++at;
  }
  return out;
}

// Code pages need nothing made ready: the converter keeps the names of
// its two sets (a name it does not know fails here).
struct CharsetConverter::State {
  std::string from;
  std::string to;
};

CharsetConverter::CharsetConverter(const char* from, const char* to) {
  static_cast<void>(CodePageOf(from));
  static_cast<void>(CodePageOf(to));
  m_state = std::make_unique<State>(State{from, to});
}

CharsetConverter::~CharsetConverter() = default;

std::string CharsetConverter::Convert(const std::string& text, bool lenient, bool* ok) {
  return ConvertCharset(text, m_state->from.c_str(), m_state->to.c_str(), lenient, ok);
}

}  // namespace vamor::platform
