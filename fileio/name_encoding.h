// The names a set stores (GBK bytes, as the DLL writes them) as the files
// they become on disk: converted to UTF-8, or their bytes kept as they are.
// The conversion is platform/charset.h's: iconv on POSIX; a Windows build
// does it with code page 936 conversions behind the same functions.
#pragma once

#include <string>

namespace vamor::fileio {

enum class NameEncoding { kGbk, kRaw };

// GBK to UTF-8; bytes that are not GBK become '?' and clear *ok.
std::string GbkToUtf8(const std::string& gbk, bool* ok = nullptr);

// The name a stored name gets on disk; false when it is not GBK text (and
// the encoding asks for a conversion).
bool DiskName(const std::string& stored, NameEncoding encoding, std::string* name);

}  // namespace vamor::fileio
