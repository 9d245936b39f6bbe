// Directory mode: all files of a directory gathered into the bundle, and the
// bundle unpacked into a directory again. Both return 0 or a result code and
// copy through the caller's buffer.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace vamor {

using CopyBuffer = uint8_t[kCopyBufferSize];

// Every entry of sourceDir without the directory attribute, in the listing's
// order, becomes one BundleEntry. A missing or empty directory gives an
// empty bundle. -10 the bundle cannot be created, -11 a file cannot be opened
// or is shorter than listed, -12 a write to the bundle falls short.
int GatherBundle(const char* sourceDir, const char* bundlePath, CopyBuffer& buffer);

// Empties targetDir of its files, re-creates it and writes every entry of the
// bundle into it; deletes the bundle afterwards. -10 a file cannot be
// created, -12 a write falls short, -13 the bundle cannot be opened or
// reading it fails.
int UnpackBundle(const char* targetDir, const char* bundlePath, CopyBuffer& buffer);

}  // namespace vamor
