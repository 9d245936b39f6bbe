/*
 * Turns bundle entries into their stored 84-byte headers and back, and checks bundles and names
 * before they are relied on. Writing runs through EncodeBundleEntryHeader; reading runs through
 * DecodeBundleEntryHeader, whose name comes from the trimming in BundleNameFromField.
 * BundleWalksWhole follows the sizes alone and looks at no name, so a bundle that passes it can
 * still hold names IsPlainFileName refuses. The functions keep no state between calls; those given
 * a FILE work from, and move, its position.
 */
#include "archive/bundle_format.h"

#include <cctype>
#include <cstring>

#include "common/byte_order.h"
#include "common/text.h"

namespace vamor {

bool GetBundlePath(char (&path)[kBundlePathSize]) {
  char dir[platform::kTempDirBufferSize];
  if (!platform::GetTempDir(dir, sizeof dir)) return false;
  // Both copies fit: kBundlePathSize is the directory buffer plus the file name with its NUL.
  std::strcpy(path, dir);
  std::strcat(path, kBundleFileName);
  return true;
}

void EncodeBundleEntryHeader(uint32_t fileSize, const char* name, size_t nameLength,
                             uint8_t (&header)[kBundleEntryHeaderSize]) {
  StoreLe32(header, static_cast<int32_t>(fileSize));
  // The spaces go in first, so a short name ends up padded. A name of 80 bytes or more fills the
  // field and leaves no terminator.
  std::memset(header + 4, ' ', kBundleNameSize);
  std::memcpy(header + 4, name, nameLength < kBundleNameSize ? nameLength : kBundleNameSize);
}

bool WriteBundleEntryHeader(FILE* bundle, uint32_t fileSize, const char* name) {
  uint8_t header[kBundleEntryHeaderSize];
  EncodeBundleEntryHeader(fileSize, name, std::strlen(name), header);
  return std::fwrite(header, 1, sizeof header, bundle) == sizeof header;
}

// Cuts at the first NUL before trimming, so bytes behind it never count. A field of two spaces,
// "a.txt" and 73 spaces gives begin 2, end 7 and length 5; a blank field gives length 0 and an
// empty name.
size_t BundleNameFromField(const uint8_t* field, char (&name)[kBundleNameSize + 1]) {
  size_t end = 0;
  while (end < kBundleNameSize && field[end] != 0) ++end;
  size_t begin = 0;
  while (begin < end && IsTrimmedSpace(field[begin])) ++begin;
  while (end > begin && IsTrimmedSpace(field[end - 1])) --end;
  std::memcpy(name, field + begin, end - begin);
  name[end - begin] = '\0';
  return end - begin;
}

std::string BundleNameFromField(const uint8_t* field) {
  char name[kBundleNameSize + 1];
  const size_t length = BundleNameFromField(field, name);
  return std::string(name, length);
}

int32_t BundleEntryFileSize(const uint8_t* header) { return LoadLe32(header); }

BundleEntryHeader DecodeBundleEntryHeader(const uint8_t (&header)[kBundleEntryHeaderSize]) {
  BundleEntryHeader decoded;
  decoded.fileSize = BundleEntryFileSize(header);
  decoded.field.assign(reinterpret_cast<const char*>(header + 4), kBundleNameSize);
  decoded.name = BundleNameFromField(header + 4);
  return decoded;
}

bool ReadBundleEntryHeader(FILE* bundle, int32_t* fileSize, char (&name)[kBundleNameSize + 1]) {
  uint8_t header[kBundleEntryHeaderSize];
  if (std::fread(header, 1, sizeof header, bundle) != sizeof header) return false;
  const BundleEntryHeader decoded = DecodeBundleEntryHeader(header);
  *fileSize = decoded.fileSize;
  std::memcpy(name, decoded.name.c_str(), decoded.name.size() + 1);
  return true;
}

bool IsCleanNameField(const uint8_t* field) {
  bool blank = true;
  for (int i = 0; i < kBundleNameSize; ++i) {
    // Bytes 0x80 to 0xFE pass, which lets GBK names through; pairs are not checked here.
    const uint8_t c = field[i];
    if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
    if (c != ' ') blank = false;
  }
  return !blank;
}

bool IsDosDeviceName(const char* name) {
  // The stem: up to the first dot, without the spaces before it.
  size_t stem = 0;
  while (name[stem] != '\0' && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  // "COM1 ." has the stem "COM1" and goes on; "COM10" has five characters and is no device. At
  // most four characters also keeps upper NUL-terminated.
  if (stem < 3 || stem > 4) return false;
  char upper[5] = {};
  for (size_t k = 0; k < stem; ++k) upper[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[k])));
  if (stem == 3) {
    return std::strcmp(upper, "CON") == 0 || std::strcmp(upper, "PRN") == 0 || std::strcmp(upper, "AUX") == 0 ||
           std::strcmp(upper, "NUL") == 0;
  }
  return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// A size of 0 skips the loop and counts as whole.
bool BundleWalksWhole(FILE* bundle, uint64_t size) {
  if (std::fseek(bundle, 0, SEEK_SET) != 0) return false;
  uint64_t at = 0;
  while (at < size) {
    int32_t fileSize = 0;
    // The loop condition keeps at below size, so the subtraction cannot wrap.
    if (size - at < kBundleEntryHeaderSize || !ReadLe32(bundle, &fileSize) || fileSize < 0) return false;
    at += kBundleEntryHeaderSize + static_cast<uint64_t>(fileSize);
    // With size 184, a first FileSize of 100 ends exactly at 184 and passes; 101 gives 185 and
    // fails. The seeks below would not catch this, since fseek may move past the end of a file.
    if (at > size) return false;
    if (std::fseek(bundle, kBundleNameSize, SEEK_CUR) != 0 || std::fseek(bundle, fileSize, SEEK_CUR) != 0) {
      return false;
    }
  }
  return std::fseek(bundle, 0, SEEK_SET) == 0;
}

// The name is GBK: the second byte of a double-byte character may be 0x5C,
// which is then part of the character and no separator. A lead byte followed
// by anything but a trail byte stands alone, and the next byte is checked.
bool IsPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (platform::kHasDeviceNames && IsDosDeviceName(name)) return false;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // At the last byte p[1] is the NUL, no GBK trail byte, so the skip cannot pass the terminator.
    if (IsGbkLeadByte(c) && IsGbkTrailByte(static_cast<unsigned char>(p[1]))) {
      ++p;
    } else if (c == '\\' || c == '/' || c == ':') {
      return false;
    }
  }
  return true;
}

}  // namespace vamor
