#include "unpack/windows_names.h"

#include <cstddef>

#include "common/text.h"

namespace vamor {
namespace {

// One character of a GBK name: a single byte, or a lead byte and the byte
// after it. A trail byte can look like ASCII ('\\', '|', a letter) and is
// never taken for one.
struct GbkChar {
  size_t at;
  size_t size;
};

GbkChar CharAt(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (IsGbkLeadByte(c) && i + 1 < s.size()) return {i, 2};
  return {i, 1};
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name before its first dot, trailing spaces dropped, in capitals: what
// Windows takes for a device when it is one of these, whatever follows.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = AsciiUpper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

std::string Shown(unsigned char c) {
  static const char* const kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "tab", "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  return kNames[c];
}

}  // namespace

std::string WindowsNameProblem(const std::string& gbkName) {
  for (size_t i = 0; i < gbkName.size();) {
    const GbkChar ch = CharAt(gbkName, i);
    i += ch.size;
    if (ch.size != 1) continue;
    const auto c = static_cast<unsigned char>(gbkName[ch.at]);
    if (c < 0x20) return "the name holds a control character (" + Shown(c) + "), which Windows does not allow in a name";
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return std::string("the name holds '") + static_cast<char>(c) + "', which Windows does not allow in a name";
      default: break;
    }
  }
  if (!gbkName.empty() && (gbkName.back() == '.' || gbkName.back() == ' ')) {
    // A trail byte is never '.' or ' ': the last byte is a character.
    return std::string("the name ends with ") + (gbkName.back() == '.' ? "a dot" : "a space") +
           ", which Windows drops";
  }
  if (IsDeviceName(gbkName)) return "the name is that of a device on Windows";
  return "";
}

std::string WindowsFoldedName(const std::string& gbkName) {
  std::string folded = gbkName;
  for (size_t i = 0; i < folded.size();) {
    const GbkChar ch = CharAt(folded, i);
    i += ch.size;
    if (ch.size == 1) {
      folded[ch.at] = AsciiUpper(folded[ch.at]);
      continue;
    }
    const auto lead = static_cast<unsigned char>(folded[ch.at]);
    const auto trail = static_cast<unsigned char>(folded[ch.at + 1]);
    // Full-width a-z (row A3), Greek (A6) and Cyrillic (A7): the small
    // letters sit 0x20, 0x20 and 0x30 after the capitals.
    const bool fullWidth = lead == 0xA3 && trail >= 0xE1 && trail <= 0xFA;
    const bool greek = lead == 0xA6 && trail >= 0xC1 && trail <= 0xD8;
    const bool cyrillic = lead == 0xA7 && trail >= 0xD1 && trail <= 0xF1;
    const int down = fullWidth || greek ? 0x20 : cyrillic ? 0x30 : 0;
    folded[ch.at + 1] = static_cast<char>(trail - down);
  }
  return folded;
}

}  // namespace vamor
