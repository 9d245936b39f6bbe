#include "terminal/encoding.h"

#ifndef _WIN32
#include <langinfo.h>
#endif

#include <clocale>
#include <cstring>

#include "platform/charset.h"

namespace vamor::cli {
namespace {

const char* TerminalCodeset() {
#ifdef _WIN32
  // vamor.exe's text is UTF-8 throughout: the console shows it through its
  // Unicode API, a redirected stream gets it as it is.
  return "UTF-8";
#else
  const char* codeset = nl_langinfo(CODESET);
  // The C locale reports ASCII; treat a terminal without a locale as UTF-8.
  if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return "UTF-8";
  return codeset;
#endif
}

// Converts text; with lenient set, unconvertible bytes become '?'.
std::string Convert(const std::string& text, const char* from, const char* to, bool lenient, bool* ok) {
  return platform::ConvertCharset(text, from, to, lenient, ok);
}

}  // namespace

#ifdef _WIN32
// The C run-time's locale stays "C": a Windows locale would be an ANSI code
// page, and vamor.exe's text is UTF-8.
void InitLocale() {}
#else
void InitLocale() { std::setlocale(LC_ALL, ""); }
#endif

std::string ToGbk(const std::string& text) { return Convert(text, TerminalCodeset(), "GBK", false, nullptr); }
std::string FromGbk(const std::string& text, bool* ok) { return Convert(text, "GBK", TerminalCodeset(), true, ok); }

GbkNames::GbkNames() : m_to(TerminalCodeset(), "GBK"), m_from("GBK", TerminalCodeset()) {}

}  // namespace vamor::cli
