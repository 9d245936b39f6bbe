// Directory mode: the bundle unpacked into a directory again, copied through
// the caller's buffer.
#pragma once

#include <cstdio>

#include "common/text.h"

namespace vamor {

// Empties targetDir of its files, re-creates it and writes every entry of
// bundle (open for reading, walked whole by BundleWalksWhole) into it. -10 a
// file cannot be created, -12 a write falls short, -13 reading the bundle
// fails. The caller closes (and after 0 deletes) the bundle.
int UnpackOpenBundle(const char* targetDir, FILE* bundle, CopyBuffer& buffer);

}  // namespace vamor
