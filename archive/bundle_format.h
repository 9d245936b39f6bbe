// The directory bundle: a series of BundleEntry records (FileSize, the
// 80-byte FileName field, the file's bytes) with no header, in a file of a
// fixed name in the temporary directory. Layout: docs/FORMATS.md ("Bundle").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/fs.h"

namespace vamor {

constexpr int kBundleNameSize = 80;
constexpr int kBundleEntryHeaderSize = 84;  // FileSize + FileName
constexpr const char* kBundleFileName = "VX$1998010119980101.TMP";
constexpr size_t kBundlePathSize = platform::kTempDirBufferSize + sizeof "VX$1998010119980101.TMP";

// The temporary directory followed by kBundleFileName. False when the system
// gives no usable temporary directory within kTempDirBufferSize bytes.
bool GetBundlePath(char (&path)[kBundlePathSize]);

// FileSize and FileName of one entry as stored: the name's nameLength bytes
// padded with spaces or cut to 80 bytes.
void EncodeBundleEntryHeader(uint32_t fileSize, const char* name, size_t nameLength,
                             uint8_t (&header)[kBundleEntryHeaderSize]);

// The same header written to bundle. False when the write is short.
bool WriteBundleEntryHeader(FILE* bundle, uint32_t fileSize, const char* name);

// The name as the reader takes it from a FileName field: up to a NUL byte,
// with white space removed at both ends. Returns its length; name receives
// it NUL-terminated.
size_t BundleNameFromField(const uint8_t* field, char (&name)[kBundleNameSize + 1]);
std::string BundleNameFromField(const uint8_t* field);

// One entry's header as stored, decoded: FileSize as written (negative in a
// bundle that is damaged), the 80 bytes of FileName, and the name as
// BundleNameFromField takes it. Every reader of entry headers decodes them
// here.
struct BundleEntryHeader {
  int32_t fileSize = 0;
  std::string field;
  std::string name;
};
BundleEntryHeader DecodeBundleEntryHeader(const uint8_t (&header)[kBundleEntryHeaderSize]);
// FileSize alone, from the 84 bytes at header: for a scan that tries an
// entry header at every offset and keeps few.
int32_t BundleEntryFileSize(const uint8_t* header);

// Reads FileSize and FileName, the name as BundleNameFromField takes it.
// False when either cannot be read in full.
bool ReadBundleEntryHeader(FILE* bundle, int32_t* fileSize, char (&name)[kBundleNameSize + 1]);

// A field as the writer makes it: a name of printable ASCII or GBK bytes,
// padded with spaces; no control byte, no NUL, not blank.
bool IsCleanNameField(const uint8_t* field);

// False for names that are no plain file of a directory: empty, "." or
// "..", holding a separator or a drive colon, or (on Windows) naming a device.
bool IsPlainFileName(const char* name);

// True for the DOS device names CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9
// in any case, alone or followed by an extension, dots or spaces ("nul.txt",
// "COM1 .", "lpt9.a.b"): on Windows such a name opens the device.
bool IsDosDeviceName(const char* name);

// The bundle of size bytes read from FileSize to FileSize: every entry has
// its 84-byte header and a FileSize that is not negative, and the last one
// ends exactly at the end. Leaves the position at the start of the bundle.
bool BundleWalksWhole(FILE* bundle, uint64_t size);

}  // namespace vamor
