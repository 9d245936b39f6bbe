// VamorUnZip: an archive of numbered volumes read back into a file, or
// into a directory; and the same road into a stream the caller takes (the
// volumes read, their records expanded through the block pipeline and
// handed to a sink of the caller's instead of a file), with which vamor
// unpacks a folder's stream as it is expanded, without a copy of it on disk.
// Both run on the caller's thread in the context given.
#pragma once

#include <cstdint>

#include "archive/archive_state.h"
#include "archive/byte_stream.h"

namespace vamor {

// mode 1: directory; 0: single file, asking before overwriting; other:
// single file without asking. Returns 0 or a negative result code.
int VamorUnZip(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
               int mode);

// A sink told the stream's size before its first byte and its end after
// the last.
class RestoreSink : public ByteSink {
 public:
  // The first volume's TotalSize as the restore holds the stream to it
  // (unsigned 32-bit), once that header was read; before any Write. False:
  // the sink cannot take the stream (its file cannot be created).
  virtual bool StreamBegins(uint32_t totalSize) = 0;
  // After the last byte, once the stream was held to TotalSize. False: its
  // last bytes did not reach the disk.
  virtual bool StreamEnds() { return true; }
};

// VamorUnZip's road into sink: the same disk prompts, header checks,
// window, percentages, messages and result codes, with no question (as
// mode 2) and no target file of its own; the stream's observer sees the
// bytes as there. A StreamBegins that returns false fails as a target that
// cannot be created (kResultTargetNotCreated, "无法生成文件！"); a Write or
// StreamEnds that returns false as a full disk (kResultDiskFull,
// "磁盘空间不够！"). 0 only when the stream expanded to exactly TotalSize
// bytes.
int VamorUnZipStream(const ArchiveContext& context, const char* archiveBase, RestoreSink& sink, const char* label);

}  // namespace vamor
