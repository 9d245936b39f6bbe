#include "terminal/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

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
  if (ok) *ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (ok) *ok = false;
      if (!lenient) {
        iconv_close(cd);
        throw std::runtime_error("text cannot be converted");
      }
      out += '?';
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

void InitLocale() { std::setlocale(LC_ALL, ""); }

std::string ToGbk(const std::string& text) { return Convert(text, TerminalCodeset(), "GBK", false, nullptr); }
std::string FromGbk(const std::string& text, bool* ok) { return Convert(text, "GBK", TerminalCodeset(), true, ok); }

}  // namespace vamor::cli
