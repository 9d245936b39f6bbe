// The backup's road from an open stream on: the window, the first volume,
// the chunks through the block pipeline into records, the last volume
// closed. VamorZip runs it over the file or the bundle it gathered;
// VamorZipStream over a stream the caller hands out, whose size the caller
// knows before the first byte (vamor reads a folder's bundle straight from
// its files this way).
#pragma once

#include <cstdint>

#include "archive/archive_state.h"
#include "archive/byte_stream.h"
#include "platform/fs.h"

namespace vamor {

// The set archiveBase of volumes of volumeSizeKb thousands of bytes, from
// source, whose TotalSize is totalSize: *windowOpen
// is true while the progress window is open (the caller closes it when this
// fails); closeAfterReading, when not null, is closed once the last chunk
// was read, before the last volume is. Returns 0 or a negative result code;
// a source that fails, or ends off its TotalSize, gives kResultNotFound.
int WriteBackupStream(const ArchiveContext& context, ByteSource& source, const char* archiveBase, int volumeSizeKb,
                      int32_t totalSize, const char* label, bool directoryMode, bool* windowOpen,
                      platform::File* closeAfterReading);

// VamorZip over totalSize bytes of source, as in directory mode when
// bundle (no question before a volume is overwritten). Returns 0 or a
// negative result code, as VamorZip does.
int VamorZipStream(const ArchiveContext& context, ByteSource& source, int32_t totalSize, const char* archiveBase,
                   int volumeSizeKb, const char* label, bool bundle);

}  // namespace vamor
