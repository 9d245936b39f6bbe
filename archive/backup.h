// The backup pair: VamorZip writes an archive of numbered volumes, VamorUnZip
// reads one back. Both run on the caller's thread in the context given.
#pragma once

#include "archive/archive_state.h"

namespace vamor {

// volumeSizeKb: capacity of a volume in units of 1000 bytes. directoryMode
// 1: the source is a directory. Returns 0 or a negative result code.
int VamorZip(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
             const char* label, int directoryMode);

// mode 1: directory; 0: single file, asking before overwriting; other:
// single file without asking. Returns 0 or a negative result code.
int VamorUnZip(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
               int mode);

}  // namespace vamor
