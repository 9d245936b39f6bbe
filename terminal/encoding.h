// Conversion between the terminal's encoding and GBK, through iconv.
#pragma once

#include <string>

#include "platform/charset.h"

namespace vamor::cli {

// Call once at start: takes the user's locale.
void InitLocale();
// Terminal text (the locale's encoding) to GBK. Throws std::runtime_error
// when the text cannot be converted.
std::string ToGbk(const std::string& text);
// GBK to the terminal's encoding; unconvertible bytes become '?' (and ok,
// when given, is set to false).
std::string FromGbk(const std::string& text, bool* ok = nullptr);

// Both conversions, each made ready once: for a thread that converts many
// names. Throws as ToGbk when the system has no GBK.
class GbkNames {
 public:
  GbkNames();
  // As ToGbk and FromGbk.
  std::string ToGbk(const std::string& text) { return m_to.Convert(text, false, nullptr); }
  std::string FromGbk(const std::string& text, bool* ok = nullptr) { return m_from.Convert(text, true, ok); }

 private:
  platform::CharsetConverter m_to;
  platform::CharsetConverter m_from;
};

}  // namespace vamor::cli
