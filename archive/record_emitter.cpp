#include "archive/record_emitter.h"

#include <cstdio>

#include "archive/backup_messages.h"
#include "archive/result_codes.h"
#include "common/byte_order.h"

namespace vamor {
namespace {

constexpr const char* kDiskFull = "磁盘空间不够!";
constexpr const char* kOverwriteQuestion = "该文件已存在，是否覆盖?";

}  // namespace

RecordEmitter::RecordEmitter(const ArchiveContext& context, bool directoryMode)
    : m_context(context),
      m_state(context.storage.state),
      m_directoryMode(directoryMode),
      m_buffer(context.streamBuffer) {}

int RecordEmitter::OpenVolume(const char* noticeOnFailure) {
  const char* path = m_state.archivePath.c_str();
  if (!m_directoryMode && platform::Exists(path) && !AskOverwrite(m_context.messages, kOverwriteQuestion)) {
    return kResultDeclined;
  }
  m_volume.reset(platform::OpenWrite(path));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) {
    ShowNotice(m_context.messages, noticeOnFailure);
    return kResultBadVolume;
  }
  return kResultOk;
}

int RecordEmitter::OpenFirstVolume() {
  if (IsOnFloppyDrive(m_state.archivePath.c_str())) ShowNotice(m_context.messages, "请放入第1张软盘进行备份...");
  return OpenVolume("无法生成文件!");
}

int RecordEmitter::Account(size_t count) {
  m_state.bytesRead += static_cast<uint32_t>(count);
  ProgressFigures figures;
  figures.bytesDone = m_state.bytesRead;
  figures.bytesTotal = m_state.volume.totalSize;
  figures.volume = m_state.volume.volumeNumber;
  ShowProgress(m_context.progress, figures, m_state.bytesRead, m_state.volume.totalSize);
  if (m_state.volume.bytesInVolume > m_state.capacity) return BeginNextVolume();
  return kResultOk;
}

int RecordEmitter::Emit(const uint8_t* coded, int length) {
  const bool begins = m_state.volume.bytesInVolume == 0;
  if (WriteBlockRecord(m_volume.get(), coded, length, m_state.volume) != 0) {
    ShowError(m_context.messages, kDiskFull);
    return kResultDiskFull;
  }
  if (VolumeObserver* observer = m_context.volumeObserver) {
    // The bytes WriteBlockRecord wrote: the header first in a new volume.
    if (begins) {
      uint8_t header[kVolumeHeaderSize];
      EncodeVolumeHeader(BeginningHeader(m_state.volume), header);
      observer->VolumeBegun(m_state.archivePath.c_str());
      observer->VolumeBytes(header, sizeof header);
      m_observed = true;
    }
    uint8_t prefix[4];
    StoreLe32(prefix, length);
    observer->VolumeBytes(prefix, sizeof prefix);
    observer->VolumeBytes(coded, static_cast<size_t>(length));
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
  if (std::fflush(m_volume.get()) != 0) {
    ShowError(m_context.messages, kDiskFull);
    return kResultDiskFull;
  }
  if (!MarkMoreVolumes(m_volume.get())) return kResultNotFound;
  ++m_state.volume.volumeNumber;
  m_state.volume.bytesInVolume = 0;
  m_state.archivePath.Advance(m_state.volume.volumeNumber - 1);
  // A full volume whose last bytes are lost on closing is no volume.
  if (!platform::CloseFile(m_volume)) {
    ShowError(m_context.messages, kDiskFull);
    return kResultDiskFull;
  }
  Closed(1);
  if (IsOnFloppyDrive(m_state.archivePath.c_str())) {
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "请放入第%d张软盘进行备份...", m_state.volume.volumeNumber);
    ShowNotice(m_context.messages, prompt);
  }
  return OpenVolume("磁盘出现问题!");
}

int RecordEmitter::Finish() {
  // The last volume's buffered records reach the disk only on closing.
  if (!platform::CloseFile(m_volume)) {
    ShowError(m_context.messages, kDiskFull);
    return kResultDiskFull;
  }
  Closed(0);
  return kResultOk;
}

}  // namespace vamor
