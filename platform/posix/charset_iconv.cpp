/*
 * Converts text between character sets through iconv. The one-shot function builds a converter for
 * a single call, while a CharsetConverter keeps its descriptor open from constructor to destructor
 * and resets it before each text.
 */
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/charset.h"

namespace vamor::platform {

std::string ConvertCharset(const std::string& text, const char* from, const char* to, bool lenient, bool* ok) {
  CharsetConverter converter(from, to);
  return converter.Convert(text, lenient, ok);
}

struct CharsetConverter::State {
  iconv_t cd;
};

CharsetConverter::CharsetConverter(const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
  m_state = std::make_unique<State>(State{cd});
}

CharsetConverter::~CharsetConverter() { iconv_close(m_state->cd); }

std::string CharsetConverter::Convert(const std::string& text, bool lenient, bool* ok) {
  if (ok) *ok = true;
  iconv_t cd = m_state->cd;
  // From the initial state, whatever the text before left.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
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
      // The output buffer filled up; its bytes are already appended and in has advanced, so the
      // loop resumes with the rest.
      if (errno == E2BIG) continue;
      if (ok) *ok = false;
      if (!lenient) throw std::runtime_error("text cannot be converted");
      // One mark replaces one input byte, so an unconvertible multibyte character can yield
      // several.
      out += '?';
      ++in;
      --inLeft;
    }
  }
  return out;
}

}  // namespace vamor::platform
