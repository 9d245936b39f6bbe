// The restore's record source: the volumes of a set read one after another,
// with their disk prompts, each BlockRecord's coded bytes loaded into the
// codec's block buffer.
#pragma once

#include <cstdint>

#include "archive/archive_state.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {

// Next's results at the end of the set's last volume, and at the end of a
// volume that has a successor (OpenNextVolume goes on to it).
constexpr int kNoMoreRecords = 1;
constexpr int kVolumeEnded = 2;

class RecordSource {
 public:
  explicit RecordSource(const ArchiveContext& context);

  // Volume 1 of the set whose base is state.archivePath: its disk prompt,
  // the file opened.
  int OpenFirstVolume(const char* archiveBase);
  // The header of the volume just opened: its VolumeNumber must be the one
  // counted so far and, after the first, its TotalSize the first's. Sets
  // moreVolumes, and totalSize from volume 1.
  int ReadHeader();
  // The next record of the volume being read: its coded bytes in data (room
  // for kMaxCompressedSize), their count in *length. kVolumeEnded or
  // kNoMoreRecords at the volume's end, or kResultBadVolume for a record
  // not in the archive's format; no message is shown here (the caller
  // shows "文件格式不对！"), so that Next may run on a thread of its own.
  int Next(uint8_t* data, int32_t* length);
  // After kVolumeEnded: closes the volume just read and opens the next,
  // after its disk prompt, and reads its header.
  int OpenNextVolume();
  // Closes the volume being read.
  void Close() { m_volume.reset(); }

 private:
  const ArchiveContext& m_context;
  ArchiveState& m_state;
  StreamBuffer m_buffer;  // outlives every volume file
  platform::File m_volume;
};

}  // namespace vamor
