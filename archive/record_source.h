// The restore's record source: the volumes of a set read one after another,
// with their disk prompts, each BlockRecord's coded bytes loaded into the
// codec's block buffer.
#pragma once

#include <cstdint>

#include "archive/archive_state.h"
#include "platform/fs.h"

namespace vamor {

// Next's result at the end of the set's last volume.
constexpr int kNoMoreRecords = 1;

class RecordSource {
 public:
  explicit RecordSource(const ArchiveContext& context);

  // Volume 1 of the set whose base is state.archivePath: its disk prompt,
  // the file opened.
  int OpenFirstVolume(const char* archiveBase);
  // Volume 1's header: moreVolumes and totalSize.
  int ReadFirstHeader();
  // The next record: its coded bytes in codec.blockBuffer, their count in
  // *length. kNoMoreRecords after the last volume's last record, or a
  // negative result code.
  int Next(int32_t* length);
  // Closes the volume being read.
  void Close() { m_volume.reset(); }

 private:
  int OpenNextVolume();
  int ReadHeader();

  const ArchiveContext& m_context;
  ArchiveState& m_state;
  platform::File m_volume;
};

}  // namespace vamor
