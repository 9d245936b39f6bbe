#include "archive/record_source.h"

#include <cstdio>

#include "archive/backup_messages.h"
#include "archive/result_codes.h"

namespace vamor {
namespace {

constexpr const char* kNotFound = "要恢复的文件不存在！";
constexpr const char* kBadFormat = "文件格式不对！";

}  // namespace

RecordSource::RecordSource(const ArchiveContext& context)
    : m_context(context), m_state(context.storage.state), m_buffer(context.streamBuffer) {}

int RecordSource::OpenFirstVolume(const char* archiveBase) {
  if (IsOnFloppyDrive(archiveBase)) ShowNotice(m_context.messages, "请放入第1张备份软盘...");
  m_state.archivePath.Begin(archiveBase);
  m_volume.reset(platform::OpenRead(m_state.archivePath.c_str()));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) {
    ShowError(m_context.messages, kNotFound);
    return kResultNotFound;
  }
  return kResultOk;
}

// A volume belongs where the reader is only when its header says so: the
// number counted so far and, after the first, the first volume's TotalSize.
// A disk swapped, repeated or taken from another set is refused before any
// of its records is used.
int RecordSource::ReadHeader() {
  VolumeHeader header;
  if (!ReadVolumeHeader(m_volume.get(), &header) || header.VolumeNumber != m_state.volumeNumber ||
      (m_state.volumeNumber != 1 && header.TotalSize != m_state.totalSize)) {
    ShowError(m_context.messages, kBadFormat);
    return kResultBadVolume;
  }
  m_state.moreVolumes = header.MoreVolumes;
  if (m_state.volumeNumber == 1) m_state.totalSize = header.TotalSize;
  return kResultOk;
}

// Closes the volume just read and opens the next, after its disk prompt.
int RecordSource::OpenNextVolume() {
  ++m_state.volumeNumber;
  m_state.archivePath.Advance(m_state.volumeNumber - 1);
  m_volume.reset();
  const char* path = m_state.archivePath.c_str();
  if (IsOnFloppyDrive(path)) {
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "请放入第%d张软盘进行恢复...", m_state.volumeNumber);
    ShowNotice(m_context.messages, prompt);
  }
  m_volume.reset(platform::OpenRead(path));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) {
    ShowError(m_context.messages, kNotFound);
    return kResultNotFound;
  }
  return ReadHeader();
}

// A Length that is not positive or exceeds the block buffer, Data cut
// short, and a read error (the records behind it are lost) mean a volume
// not in the archive's format: nothing of such a record is expanded. A
// volume that ends inside a Length ends there, as one that ends after a
// whole record does.
int RecordSource::Next(uint8_t* data, int32_t* length) {
  switch (ReadBlockRecord(m_volume.get(), data, length)) {
    case RecordRead::kRecord: return kResultOk;
    case RecordRead::kEnd:
    case RecordRead::kCutLength: return m_state.moreVolumes == 0 ? kNoMoreRecords : kVolumeEnded;
    case RecordRead::kBadLength:
    case RecordRead::kCutData:
    case RecordRead::kLengthUnreadable:
    case RecordRead::kDataUnreadable: break;
  }
  return kResultBadVolume;
}

}  // namespace vamor
