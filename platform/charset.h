// Text from one character set into another (the names a set stores are GBK;
// the terminal's and the disk's are the locale's, or UTF-8). On POSIX the
// conversion is iconv's.
#pragma once

#include <string>

namespace vamor::platform {

// text from the character set from into to. With lenient, a byte that
// cannot be converted becomes '?' and clears *ok (when given); without it,
// std::runtime_error is thrown. Also thrown when the system has no such
// conversion.
std::string ConvertCharset(const std::string& text, const char* from, const char* to, bool lenient, bool* ok);

}  // namespace vamor::platform
