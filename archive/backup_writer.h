// VamorZip: a file, or the files of a directory, written as an archive of
// numbered volumes. Runs on the caller's thread in the context given.
#pragma once

#include "archive/archive_state.h"

namespace vamor {

// volumeSizeKb: capacity of a volume in units of 1000 bytes. directoryMode
// 1: the source is a directory. Returns 0 or a negative result code.
int VamorZip(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
             const char* label, int directoryMode);

}  // namespace vamor
