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
  // The set whose first volume is archiveBase + ".VXC".
  RecordSource(const ArchiveContext& context, const char* archiveBase);

  // Volume 1: its disk prompt, the file opened.
  int OpenFirstVolume();
  // The header of the volume just opened: its VolumeNumber must be the one
  // counted so far and, after the first, its TotalSize the first's. Sets
  // moreVolumes, and totalSize from volume 1.
  int ReadHeader();
  // The next record of the volume being read: its coded bytes in data (room
  // for kMaxCompressedSize), their count in *length. kVolumeEnded or
  // kNoMoreRecords at the volume's end, or kResultBadVolume for a record
  // not in the archive's format; that failure is kept in pendingFailure()
  // and not told here (the caller tells it on its own thread), so that
  // Next may run on a thread of its own.
  int Next(uint8_t* data, int32_t* length);
  const Failure& pendingFailure() const { return m_pending; }
  // A failure of the volume being read, placed in it.
  Failure FailureHere(FailureStage stage, int result, int systemError) const;
  // After kVolumeEnded: closes the volume just read and opens the next,
  // after its disk prompt, and reads its header.
  int OpenNextVolume();
  // Closes the volume being read.
  void Close() { m_volume.reset(); }

  int32_t volumeNumber() const { return m_volumeNumber; }
  int32_t moreVolumes() const { return m_moreVolumes; }
  int32_t totalSize() const { return m_totalSize; }
  const char* path() const { return m_path.c_str(); }

 private:
  int Fail(FailureStage stage, int result, int systemError);

  const ArchiveContext& m_context;
  VolumePath m_path;
  bool m_onFloppy;
  int32_t m_volumeNumber = 1;  // counted by the reader; every header must agree
  int32_t m_moreVolumes = 0;   // from the header of the volume being read
  bool m_headerRead = false;   // of the volume being read
  int32_t m_totalSize = 0;     // from the first volume's header
  int64_t m_offset = 0;        // in the volume's file, of the next record
  int m_records = 0;           // records read from the volume
  Failure m_pending;
  StreamBuffer m_buffer;  // outlives every volume file
  platform::File m_volume;
};

}  // namespace vamor
