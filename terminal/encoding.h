// Conversion between the terminal's encoding and GBK, through iconv.
#pragma once

#include <string>

namespace vamor::cli {

// Call once at start: takes the user's locale.
void InitLocale();
// Terminal text (the locale's encoding) to GBK. Throws std::runtime_error
// when the text cannot be converted.
std::string ToGbk(const std::string& text);
// GBK to the terminal's encoding; unconvertible bytes become '?'.
std::string FromGbk(const std::string& text);
std::string Utf8ToGbk(const std::string& text, bool* ok = nullptr);

std::string ToHex(const std::string& bytes);
// Returns false on an odd length or a non-hex digit.
bool FromHex(const std::string& hex, std::string* bytes);

}  // namespace vamor::cli
