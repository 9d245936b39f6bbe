// Bytes as hex digits and back, two digits a byte, high nibble first: the
// manifest's digests and member names, list's and verify's "name_hex", and
// the scrambler's --hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vamor {

// Lower-case hex digits, two per byte.
inline std::string HexOf(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

inline std::string HexOf(const std::string& bytes) { return HexOf(bytes.data(), bytes.size()); }

// The value of one hex digit of either case, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes from hex digits of either case; false, and *bytes untouched, for an
// odd count or a character that is no hex digit.
inline bool BytesFromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace vamor
