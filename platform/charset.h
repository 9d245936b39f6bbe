// Text from one character set into another (the names a set stores are GBK;
// the terminal's and the disk's are the locale's, or UTF-8). On POSIX the
// conversion is iconv's.
#pragma once

#include <memory>
#include <string>

namespace vamor::platform {

// text from the character set from into to. With lenient, a byte that
// cannot be converted becomes '?' and clears *ok (when given); without it,
// std::runtime_error is thrown. Also thrown when the system has no such
// conversion.
std::string ConvertCharset(const std::string& text, const char* from, const char* to, bool lenient, bool* ok);

// The same conversion made ready once and used for many texts (on POSIX,
// making it ready costs more than converting a name). One thread at a time.
class CharsetConverter {
 public:
  // Throws std::runtime_error when the system has no such conversion.
  CharsetConverter(const char* from, const char* to);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // As ConvertCharset.
  std::string Convert(const std::string& text, bool lenient, bool* ok);

 private:
  struct State;  // the system's conversion, or what stands for it
  std::unique_ptr<State> m_state;
};

}  // namespace vamor::platform
