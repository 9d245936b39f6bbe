// The backup's record emitter: volumes and their records, with the disk
// prompts, the overwrite questions and the progress figures. A volume that
// holds more record bytes than the capacity is closed between two chunks and
// the next one begun.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_state.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {

class RecordEmitter {
 public:
  // state.volume, state.capacity and state.archivePath are set up.
  RecordEmitter(const ArchiveContext& context, bool directoryMode);

  // Volume 1: its disk prompt, its overwrite question, the file created.
  int OpenFirstVolume();
  // Before a chunk of count bytes is coded: counts it, shows the progress,
  // and begins the next volume when the current one is full.
  int Account(size_t count);
  // One coded block as a BlockRecord of the current volume.
  int Emit(const uint8_t* coded, int length);
  // Closes the last volume: its buffered records reach the disk.
  int Finish();

 private:
  int BeginNextVolume();
  int OpenVolume(const char* noticeOnFailure);
  // Tells the volume observer that the volume it saw begin is closed.
  void Closed(int32_t moreVolumes);

  const ArchiveContext& m_context;
  ArchiveState& m_state;
  bool m_directoryMode;
  StreamBuffer m_buffer;  // outlives every volume file
  platform::File m_volume;
  bool m_observed = false;  // the volume observer saw the current volume begin
};

}  // namespace vamor
