#include "archive/backup_stream.h"

#include <climits>

#include "archive/backup_messages.h"
#include "archive/block_road.h"
#include "archive/record_emitter.h"
#include "archive/result_codes.h"

namespace vamor {
namespace {

// volumeSizeKb thousands of bytes, held within 0 to INT32_MAX: a negative
// capacity would close the first volume before its first record.
int32_t CapacityOf(int volumeSizeKb) {
  const long long capacity = static_cast<long long>(volumeSizeKb) * 1000;
  if (capacity > INT32_MAX) return INT32_MAX;
  if (capacity < 0) return 0;
  return static_cast<int32_t>(capacity);
}

// The record emitter as the pipeline's sink: every coded chunk counted,
// shown, and written as a record, a volume begun where one is full.
class VolumeRecords final : public pipeline::Sink {
 public:
  explicit VolumeRecords(RecordEmitter& records) : m_records(records) {}
  int Consume(const pipeline::Block& block) override {
    const int accounted = m_records.Account(static_cast<size_t>(block.inputLength));
    if (accounted != kResultOk) return accounted;
    return m_records.Emit(block.output, block.outputLength);
  }

 private:
  RecordEmitter& m_records;
};

int WriteVolumes(const ArchiveContext& context, ByteSource& source, RecordEmitter& records) {
  const BlockRoad road(context, false);
  const BlockWorkers coders(&context.storage.codec, context.workers);
  ChunkSource chunks(source);
  VolumeRecords sink(records);
  const pipeline::Outcome outcome = road.Run(chunks, coders, sink);
  if (outcome.stage == pipeline::Stage::kSource) ShowNotice(context.messages, kBackupSourceMissing);
  if (outcome.code != kResultOk) return outcome.code;
  // A source that has shrunk or grown since it was listed was not read as
  // it was found either: the headers' TotalSize would disagree with the
  // records, and the set would not restore.
  const ArchiveState& s = context.storage.state;
  if (s.bytesRead != static_cast<uint32_t>(s.volume.totalSize)) {
    ShowNotice(context.messages, kBackupSourceMissing);
    return kResultNotFound;
  }
  return kResultOk;
}

}  // namespace

void BeginBackup(ArchiveState& state, const char* archiveBase, int volumeSizeKb) {
  state.bytesRead = 0;
  state.volume = VolumeWriteState{};
  state.archivePath.Begin(archiveBase);
  state.capacity = CapacityOf(volumeSizeKb);
}

int WriteBackupStream(const ArchiveContext& context, ByteSource& source, const char* label, bool directoryMode,
                      bool* windowOpen, platform::File* closeAfterReading) {
  ArchiveState& s = context.storage.state;
  context.progress.Open(label);
  *windowOpen = true;
  ProgressFigures start;
  start.bytesTotal = s.volume.totalSize;
  start.volume = s.volume.volumeNumber;
  context.progress.Figures(start);
  context.progress.Percent(0);

  RecordEmitter records(context, directoryMode);
  const int opened = records.OpenFirstVolume();
  if (opened != kResultOk) return opened;

  const int written = WriteVolumes(context, source, records);
  if (written != kResultOk) return written;

  if (closeAfterReading) closeAfterReading->reset();
  const int finished = records.Finish();
  if (finished != kResultOk) return finished;
  context.progress.Close();
  *windowOpen = false;
  return kResultOk;
}

int VamorZipStream(const ArchiveContext& context, ByteSource& source, int32_t totalSize, const char* archiveBase,
                   int volumeSizeKb, const char* label, bool bundle) {
  ArchiveState& s = context.storage.state;
  BeginBackup(s, archiveBase ? archiveBase : "", volumeSizeKb);
  s.volume.totalSize = totalSize;
  bool windowOpen = false;
  const int result = WriteBackupStream(context, source, label ? label : "", bundle, &windowOpen, nullptr);
  if (windowOpen) context.progress.Close();
  return result;
}

}  // namespace vamor
