// Conversion between the terminal's encoding and GBK, through iconv.
#pragma once

#include <string>

namespace vamor::cli {

// Call once at start: takes the user's locale.
void InitLocale();
// Terminal text (the locale's encoding) to GBK. Throws std::runtime_error
// when the text cannot be converted.
std::string ToGbk(const std::string& text);
// GBK to the terminal's encoding; unconvertible bytes become '?' (and ok,
// when given, is set to false).
std::string FromGbk(const std::string& text, bool* ok = nullptr);

}  // namespace vamor::cli
