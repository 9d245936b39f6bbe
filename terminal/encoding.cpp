#include "terminal/encoding.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "platform/charset.h"

namespace vamor::cli {
namespace {

const char* TerminalCodeset() {
  const char* codeset = nl_langinfo(CODESET);
  // The C locale reports ASCII; treat a terminal without a locale as UTF-8.
  if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return "UTF-8";
  return codeset;
}

// Converts text; with lenient set, unconvertible bytes become '?'.
std::string Convert(const std::string& text, const char* from, const char* to, bool lenient, bool* ok) {
  return platform::ConvertCharset(text, from, to, lenient, ok);
}

}  // namespace

void InitLocale() { std::setlocale(LC_ALL, ""); }

std::string ToGbk(const std::string& text) { return Convert(text, TerminalCodeset(), "GBK", false, nullptr); }
std::string FromGbk(const std::string& text, bool* ok) { return Convert(text, "GBK", TerminalCodeset(), true, ok); }

}  // namespace vamor::cli
