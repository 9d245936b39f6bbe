// Directory mode: all files of a directory gathered into the bundle, and the
// bundle unpacked into a directory again. Both return 0 or a result code and
// copy through the caller's buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace vamor {

using CopyBuffer = uint8_t[kCopyBufferSize];

// Every entry of sourceDir without the directory attribute, in the listing's
// order, becomes one BundleEntry written to bundle (open for writing, held by
// the caller, who closes it). A missing or empty directory gives an empty
// bundle. *size receives the bundle's size. -11 a file cannot be opened, is
// shorter than listed, or is of 2 GiB or more (its FileSize would read
// negative), or the bundle would pass 4 GiB; -12 a write to the bundle falls
// short.
int GatherBundle(const char* sourceDir, FILE* bundle, uint32_t* size, CopyBuffer& buffer);

// Empties targetDir of its files, re-creates it and writes every entry of
// bundle (open for reading, walked whole by BundleWalksWhole) into it. -10 a
// file cannot be created, -12 a write falls short, -13 reading the bundle
// fails. The caller closes (and after 0 deletes) the bundle.
int UnpackOpenBundle(const char* targetDir, FILE* bundle, CopyBuffer& buffer);

}  // namespace vamor
