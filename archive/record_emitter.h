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
  // The set whose first volume is archiveBase + ".VXC", volumes of capacity
  // record bytes, every header carrying totalSize.
  RecordEmitter(const ArchiveContext& context, const char* archiveBase, int32_t capacity, int32_t totalSize,
                bool directoryMode);

  // Volume 1: its disk prompt, its overwrite question, the file created.
  int OpenFirstVolume();
  // Before a chunk of count bytes is coded: counts it, shows the progress,
  // and begins the next volume when the current one is full.
  int Account(size_t count);
  // One coded block as a BlockRecord of the current volume; lease, when
  // given, holds the storage of coded for the volume observer.
  int Emit(const uint8_t* coded, int length, pipeline::Lease* lease = nullptr);
  // The volume observer is told that the last lease is offered no more.
  void LeaseEnds() {
    if (m_context.volumeObserver) m_context.volumeObserver->LeaseEnds();
  }
  // Closes the last volume: its buffered records reach the disk.
  int Finish();

  // Source bytes accounted so far.
  uint32_t bytesRead() const { return m_bytesRead; }
  int32_t totalSize() const { return m_write.totalSize; }
  int volumeNumber() const { return m_write.volumeNumber; }

 private:
  int BeginNextVolume();
  int OpenVolume();
  // Keeps and tells a failure at stage of the current volume.
  int Fail(FailureStage stage, int result, int systemError);
  // Tells the volume observer that the volume it saw begin is closed.
  void Closed(int32_t moreVolumes);

  const ArchiveContext& m_context;
  VolumePath m_path;
  VolumeWriteState m_write;  // the current volume's header fields and bytes
  int32_t m_capacity;
  uint32_t m_bytesRead = 0;
  bool m_directoryMode;
  StreamBuffer m_buffer;  // outlives every volume file
  platform::File m_volume;
  bool m_observed = false;  // the volume observer saw the current volume begin
};

}  // namespace vamor
