#include "archive/record_emitter.h"

#include <cstdio>

#include "archive/failure_report.h"
#include "archive/result_codes.h"
#include "common/byte_order.h"

namespace vamor {

RecordEmitter::RecordEmitter(const ArchiveContext& context, const char* archiveBase, int32_t capacity,
                             int32_t totalSize, bool directoryMode)
    : m_context(context), m_capacity(capacity), m_directoryMode(directoryMode), m_buffer(context.streamBuffer) {
  m_path.Begin(archiveBase);
  m_write.totalSize = totalSize;
}

int RecordEmitter::Fail(FailureStage stage, int result, int systemError) {
  return ReportBackup(m_context, MakeFailure(Direction::kBackup, stage, result, m_write.volumeNumber,
                                             m_path.c_str(), systemError));
}

// The disk prompt (on a floppy), the overwrite question, the file created.
int RecordEmitter::OpenVolume() {
  const char* path = m_path.c_str();
  if (IsOnFloppyDrive(path)) {
    DiskPrompt prompt;
    prompt.direction = Direction::kBackup;
    prompt.disk = m_write.volumeNumber;
    if (m_context.events.Disk(prompt) == PromptAnswer::kCancel) {
      return Fail(FailureStage::kCancelled, kResultDeclined, 0);
    }
  }
  if (!m_directoryMode && platform::Exists(path) && !m_context.events.Overwrite(ExistingFile::kVolume, path)) {
    return Fail(FailureStage::kDeclined, kResultDeclined, 0);
  }
  errno = 0;
  m_volume.reset(platform::OpenWrite(path));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) return Fail(FailureStage::kCreateVolume, kResultBadVolume, errno);
  return kResultOk;
}

int RecordEmitter::OpenFirstVolume() { return OpenVolume(); }

int RecordEmitter::Account(size_t count) {
  m_bytesRead += static_cast<uint32_t>(count);
  ProgressFigures figures;
  figures.bytesDone = m_bytesRead;
  figures.bytesTotal = m_write.totalSize;
  figures.volume = m_write.volumeNumber;
  ShowProgress(m_context.progress, figures, m_bytesRead, m_write.totalSize);
  if (m_write.bytesInVolume > m_capacity) return BeginNextVolume();
  return kResultOk;
}

int RecordEmitter::Emit(const uint8_t* coded, int length, pipeline::Lease* lease) {
  const bool begins = m_write.bytesInVolume == 0;
  errno = 0;
  if (WriteBlockRecord(m_volume.get(), coded, length, m_write) != 0) {
    return Fail(FailureStage::kWriteVolume, kResultDiskFull, errno);
  }
  if (VolumeObserver* observer = m_context.volumeObserver) {
    // The bytes WriteBlockRecord wrote: the header first in a new volume.
    if (begins) {
      uint8_t header[kVolumeHeaderSize];
      EncodeVolumeHeader(BeginningHeader(m_write), header);
      observer->VolumeBegun(m_path.c_str());
      observer->VolumeBytes(header, sizeof header);
      m_observed = true;
    }
    uint8_t prefix[4];
    StoreLe32(prefix, length);
    observer->VolumeBytes(prefix, sizeof prefix);
    if (lease) {
      observer->VolumeBytesLeased(coded, static_cast<size_t>(length), *lease);
    } else {
      observer->VolumeBytes(coded, static_cast<size_t>(length));
    }
  }
  return kResultOk;
}

void RecordEmitter::Closed(int32_t moreVolumes) {
  if (m_observed) m_context.volumeObserver->VolumeClosed(moreVolumes);
  m_observed = false;
}

// Marks the full volume as followed by another, closes it and opens the
// next one, with its disk prompt and overwrite question.
int RecordEmitter::BeginNextVolume() {
  // Records still buffered are written out first, so that a disk that is
  // full shows as such and not as a MoreVolumes field that cannot be set.
  errno = 0;
  if (std::fflush(m_volume.get()) != 0) return Fail(FailureStage::kWriteVolume, kResultDiskFull, errno);
  errno = 0;
  if (!MarkMoreVolumes(m_volume.get())) return Fail(FailureStage::kRewriteHeader, kResultNotFound, errno);
  // A full volume whose last bytes are lost on closing is no volume.
  errno = 0;
  if (!platform::CloseFile(m_volume)) return Fail(FailureStage::kCloseVolume, kResultDiskFull, errno);
  ++m_write.volumeNumber;
  m_write.bytesInVolume = 0;
  m_path.Advance(m_write.volumeNumber - 1);
  Closed(1);
  return OpenVolume();
}

int RecordEmitter::Finish() {
  // The last volume's buffered records reach the disk only on closing.
  errno = 0;
  if (!platform::CloseFile(m_volume)) return Fail(FailureStage::kCloseVolume, kResultDiskFull, errno);
  Closed(0);
  return kResultOk;
}

}  // namespace vamor
