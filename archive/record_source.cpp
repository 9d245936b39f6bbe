#include "archive/record_source.h"

#include <algorithm>
#include <cstdio>

#include "archive/failure_report.h"
#include "archive/result_codes.h"

namespace vamor {

namespace {

// A road with a stream buffer of its own reads the volumes in pieces of at
// least this size: a reader thread that asks the system for 64 KiB at a
// time spends more on the calls than on the bytes.
constexpr size_t kVolumeReadSize = 256 * 1024;

}  // namespace

RecordSource::RecordSource(const ArchiveContext& context, const char* archiveBase)
    : m_context(context),
      m_onFloppy(IsOnFloppyDrive(archiveBase)),
      m_buffer(context.streamBuffer > 0 ? std::max(context.streamBuffer, kVolumeReadSize) : 0) {
  m_path.Begin(archiveBase);
}

Failure RecordSource::FailureHere(FailureStage stage, int result, int systemError) const {
  Failure failure = MakeFailure(Direction::kRestore, stage, result, m_volumeNumber, m_path.c_str(), systemError);
  failure.moreVolumes = m_headerRead ? m_moreVolumes : -1;
  return failure;
}

int RecordSource::Fail(FailureStage stage, int result, int systemError) {
  return ReportRestore(m_context, FailureHere(stage, result, systemError));
}

int RecordSource::OpenFirstVolume() {
  if (m_onFloppy) {
    DiskPrompt prompt;
    prompt.direction = Direction::kRestore;
    prompt.disk = 1;
    if (m_context.events.Disk(prompt) == PromptAnswer::kCancel) return Fail(FailureStage::kCancelled, kResultNotFound, 0);
  }
  errno = 0;
  m_volume.reset(platform::OpenRead(m_path.c_str()));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) return Fail(FailureStage::kOpenVolume, kResultNotFound, errno);
  return kResultOk;
}

// A volume belongs where the reader is only when its header says so: the
// number counted so far and, after the first, the first volume's TotalSize.
// A disk swapped, repeated or taken from another set is refused before any
// of its records is used.
int RecordSource::ReadHeader() {
  VolumeHeader header;
  m_headerRead = false;
  errno = 0;
  if (!ReadVolumeHeader(m_volume.get(), &header)) {
    const bool error = std::ferror(m_volume.get()) != 0;
    Failure failure = FailureHere(error ? FailureStage::kReadVolume : FailureStage::kReadHeader, kResultBadVolume,
                                  error ? errno : 0);
    failure.offset = 0;
    failure.expected = kVolumeHeaderSize;
    failure.found = std::ftell(m_volume.get());
    return ReportRestore(m_context, failure);
  }
  m_headerRead = true;
  m_moreVolumes = header.MoreVolumes;
  if (header.VolumeNumber != m_volumeNumber) {
    Failure failure = FailureHere(FailureStage::kWrongVolumeNumber, kResultBadVolume, 0);
    failure.offset = 4;
    failure.expected = m_volumeNumber;
    failure.found = header.VolumeNumber;
    return ReportRestore(m_context, failure);
  }
  if (m_volumeNumber != 1 && header.TotalSize != m_totalSize) {
    Failure failure = FailureHere(FailureStage::kWrongTotalSize, kResultBadVolume, 0);
    failure.offset = 8;
    failure.expected = m_totalSize;
    failure.found = header.TotalSize;
    return ReportRestore(m_context, failure);
  }
  if (m_volumeNumber == 1) m_totalSize = header.TotalSize;
  m_offset = kVolumeHeaderSize;
  m_records = 0;
  return kResultOk;
}

// Closes the volume just read and opens the next, after its disk prompt.
int RecordSource::OpenNextVolume() {
  ++m_volumeNumber;
  m_headerRead = false;
  m_path.Advance(m_volumeNumber - 1);
  m_volume.reset();
  const char* path = m_path.c_str();
  if (IsOnFloppyDrive(path)) {
    DiskPrompt prompt;
    prompt.direction = Direction::kRestore;
    prompt.disk = m_volumeNumber;
    if (m_context.events.Disk(prompt) == PromptAnswer::kCancel) return Fail(FailureStage::kCancelled, kResultNotFound, 0);
  }
  errno = 0;
  m_volume.reset(platform::OpenRead(path));
  m_buffer.Attach(m_volume.get());
  if (!m_volume) {
    // Its predecessor's header said it follows.
    Failure failure = FailureHere(FailureStage::kOpenVolume, kResultNotFound, errno);
    return ReportRestore(m_context, failure);
  }
  return ReadHeader();
}

// A Length that is not positive or exceeds the block buffer, Data cut
// short, and a read error (the records behind it are lost) mean a volume
// not in the archive's format: nothing of such a record is expanded. A
// volume that ends inside a Length ends there, as one that ends after a
// whole record does.
int RecordSource::Next(uint8_t* data, int32_t* length) {
  const int64_t at = m_offset;
  errno = 0;
  const RecordRead read = ReadBlockRecord(m_volume.get(), data, length);
  const int systemError = errno;
  switch (read) {
    case RecordRead::kRecord:
      m_offset += kRecordLengthSize + *length;
      ++m_records;
      return kResultOk;
    case RecordRead::kEnd:
    case RecordRead::kCutLength:
      return m_moreVolumes == 0 ? kNoMoreRecords : kVolumeEnded;
    case RecordRead::kBadLength:
      m_pending = FailureHere(FailureStage::kBadRecordLength, kResultBadVolume, 0);
      m_pending.expected = codec::kMaxCompressedSize;
      m_pending.found = *length;
      break;
    case RecordRead::kCutData:
    case RecordRead::kDataUnreadable: {
      const bool error = read == RecordRead::kDataUnreadable;
      m_pending = FailureHere(error ? FailureStage::kReadVolume : FailureStage::kCutRecord, kResultBadVolume,
                              error ? systemError : 0);
      m_pending.expected = *length;
      // The Data bytes that were there: where the read stopped.
      const long end = std::ftell(m_volume.get());
      m_pending.found = end < 0 ? 0 : end - (at + kRecordLengthSize);
      break;
    }
    case RecordRead::kLengthUnreadable:
      m_pending = FailureHere(FailureStage::kReadVolume, kResultBadVolume, systemError);
      break;
  }
  m_pending.offset = at;
  m_pending.record = m_records + 1;
  return kResultBadVolume;
}

}  // namespace vamor
