// Directory mode: all files of a directory gathered into the bundle, copied
// through the caller's buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace vamor {

// Every entry of sourceDir without the directory attribute, in the listing's
// order, becomes one BundleEntry written to bundle (open for writing, held by
// the caller, who closes it). A missing or empty directory gives an empty
// bundle. *size receives the bundle's size. -11 a file cannot be opened, is
// shorter than listed, or is of 2 GiB or more (its FileSize would read
// negative), or the bundle would pass 4 GiB; -12 a write to the bundle falls
// short.
int GatherBundle(const char* sourceDir, FILE* bundle, uint32_t* size, CopyBuffer& buffer);

}  // namespace vamor
