/*
 * Converts GBK to UTF-8 directly with iconv, piece by piece through a fixed buffer, and builds
 * DiskName on it.
 */
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "fileio/name_encoding.h"

namespace vamor::fileio {

std::string GbkToUtf8(const std::string& gbk, bool* ok) {
  if (ok) *ok = true;
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no conversion from GBK to UTF-8");
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      // Only the buffer was full: its bytes are already in out and iconv has moved in forward, so
      // the next round continues there.
      if (errno == E2BIG) continue;
      if (ok) *ok = false;
      out += '?';
      // Skipping one byte guarantees progress.
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

bool DiskName(const std::string& stored, NameEncoding encoding, std::string* name) {
  if (encoding == NameEncoding::kRaw) {
    *name = stored;
    return true;
  }
  bool ok = false;
  *name = GbkToUtf8(stored, &ok);
  return ok;
}

}  // namespace vamor::fileio
