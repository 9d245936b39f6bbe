// Byte tests on GBK text shared by the formats and the string class.
#pragma once

#include <cstdint>

namespace vamor {

// The six bytes that names and numbers are trimmed of: space, tab, line
// feed, vertical tab, form feed, carriage return (C's isspace in the "C"
// locale).
inline bool IsTrimmedSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsTrimmedSpace(char c) { return IsTrimmedSpace(static_cast<unsigned char>(c)); }

// The first byte of a GBK double-byte character.
inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// A byte that can follow a lead byte; "/" and ":" never do.
inline bool IsGbkTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// A path on the floppy drive: first byte 'a' or 'A', second ':'. Only there
// do the backup pair and the DOS conversion prompt for disks.
inline bool IsOnFloppyDrive(const char* path) {
  return path && (path[0] == 'a' || path[0] == 'A') && path[1] == ':';
}

// Files are copied through a buffer of this many bytes (the bundle's
// entries, the DOS set's joined data and members).
constexpr int kCopyBufferSize = 512;
// The buffer a directory-mode copy goes through.
using CopyBuffer = uint8_t[kCopyBufferSize];

}  // namespace vamor
