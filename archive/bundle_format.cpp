#include "archive/bundle_format.h"

#include <cstring>

#include "archive/volume_read.h"
#include "platform/fs.h"

namespace vamor {
namespace {

bool IsTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// "/" and ":" are never the second byte of a GBK character.
bool IsGbkTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

}  // namespace

bool GetBundlePath(char (&path)[kBundlePathSize]) {
  char dir[kTempDirBufferSize];
  if (!platform::GetTempDir(dir, sizeof dir)) return false;
  std::strcpy(path, dir);
  std::strcat(path, kBundleFileName);
  return true;
}

bool WriteBundleEntryHeader(FILE* bundle, uint32_t fileSize, const char* name) {
  char field[kBundleNameSize];
  std::memset(field, ' ', sizeof field);
  const size_t length = std::strlen(name);
  std::memcpy(field, name, length < sizeof field ? length : sizeof field);
  return WriteLe32(bundle, static_cast<int32_t>(fileSize)) &&
         std::fwrite(field, 1, sizeof field, bundle) == sizeof field;
}

bool ReadBundleEntryHeader(FILE* bundle, int32_t* fileSize, char (&name)[kBundleNameSize + 1]) {
  char field[kBundleNameSize];
  if (!ReadLe32(bundle, fileSize) || std::fread(field, 1, sizeof field, bundle) != sizeof field) return false;
  size_t end = 0;
  while (end < sizeof field && field[end] != '\0') ++end;
  size_t begin = 0;
  while (begin < end && IsTrimmedSpace(field[begin])) ++begin;
  while (end > begin && IsTrimmedSpace(field[end - 1])) --end;
  std::memcpy(name, field + begin, end - begin);
  name[end - begin] = '\0';
  return true;
}

// The name is GBK: the second byte of a double-byte character may be 0x5C,
// which is then part of the character and no separator. A lead byte followed
// by anything but a trail byte stands alone, and the next byte is checked.
bool IsPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (IsGbkLeadByte(c) && IsGbkTrailByte(static_cast<unsigned char>(p[1]))) {
      ++p;
    } else if (c == '\\' || c == '/' || c == ':') {
      return false;
    }
  }
  return true;
}

}  // namespace vamor
