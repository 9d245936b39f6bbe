#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/charset.h"

namespace vamor::platform {

std::string ConvertCharset(const std::string& text, const char* from, const char* to, bool lenient, bool* ok) {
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

}  // namespace vamor::platform
