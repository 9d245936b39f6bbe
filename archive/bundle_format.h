// The directory bundle: where it lives and its BundleEntry headers
// (FileSize, then FileName padded with spaces or cut to 80 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "archive/volume_format.h"

namespace vamor {

// The temporary directory is asked for into this many bytes.
constexpr unsigned kTempDirBufferSize = 100;
constexpr size_t kBundlePathSize = kTempDirBufferSize + sizeof "VX$1998010119980101.TMP";

// The temporary directory followed by kBundleFileName. False when the system
// gives no usable temporary directory within kTempDirBufferSize bytes.
bool GetBundlePath(char (&path)[kBundlePathSize]);

// FileSize and FileName of one entry. False when a write is short.
bool WriteBundleEntryHeader(FILE* bundle, uint32_t fileSize, const char* name);

// Reads FileSize and FileName; name receives the name up to a NUL byte with
// white space removed at both ends. False when either cannot be read in full.
bool ReadBundleEntryHeader(FILE* bundle, int32_t* fileSize, char (&name)[kBundleNameSize + 1]);

// False for names that are no plain file of a directory: empty, "." or
// "..", or holding a separator or a drive colon.
bool IsPlainFileName(const char* name);

}  // namespace vamor
