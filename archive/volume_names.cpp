// Volume names and the floppy test, shared by the writer and the reader.
#include <cstdio>
#include <cstring>

#include "archive/volume_format.h"

namespace vamor {

// The last three characters give way to n: "00" + n for 1 to 9, "0" + n for
// 10 to 98, n alone from 99 on. Every step removes three characters, so
// ".98" is followed by ".99" and that by a name without a dot.
void NextVolumeName(const char* name, int n, char* out) {
  const size_t length = std::strlen(name);
  const size_t kept = length >= 3 ? length - 3 : 0;
  std::memmove(out, name, kept);
  const char* padding = (n >= 1 && n <= 9) ? "00" : (n >= 10 && n <= 98) ? "0" : "";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%s%d", padding, n);
  // Volume numbers are positive: at most ten digits, within the "+ 8".
  digits[10] = '\0';
  std::strcpy(out + kept, digits);
}

bool IsOnFloppyDrive(const char* path) {
  return path && (path[0] == 'a' || path[0] == 'A') && path[1] == ':';
}

}  // namespace vamor
