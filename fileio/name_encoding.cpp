/*
 * Turns stored names into names on disk through the platform's converter; DiskName assigns *name
 * even when it returns false for a failed conversion.
 */
#include "fileio/name_encoding.h"
#include "platform/charset.h"

namespace vamor::fileio {

std::string GbkToUtf8(const std::string& gbk, bool* ok) { return platform::ConvertCharset(gbk, "GBK", "UTF-8", true, ok); }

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
