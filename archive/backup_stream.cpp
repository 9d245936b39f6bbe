#include "archive/backup_stream.h"

#include <climits>

#include "archive/block_stages.h"
#include "archive/failure_report.h"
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
    return m_records.Emit(block.output, block.outputLength, block.lease);
  }
  void LeaseEnds() override { m_records.LeaseEnds(); }

 private:
  RecordEmitter& m_records;
};

int WriteVolumes(const ArchiveContext& context, ByteSource& source, RecordEmitter& records) {
  const BlockRoad road(context, false);
  const BlockWorkers coders(&context.storage.codec, context.workers);
  ChunkSource chunks(source);
  VolumeRecords sink(records);
  const pipeline::Outcome outcome = road.Run(chunks, coders, sink);
  if (outcome.stage == pipeline::Stage::kSource) {
    return ReportBackup(context, MakeFailure(Direction::kBackup, FailureStage::kReadSource, outcome.code, 0, source.Path(),
                                             source.SystemError()));
  }
  if (outcome.code != kResultOk) return outcome.code;
  // A source that has shrunk or grown since it was listed was not read as
  // it was found either: the headers' TotalSize would disagree with the
  // records, and the set would not restore.
  if (records.bytesRead() != static_cast<uint32_t>(records.totalSize())) {
    Failure failure = MakeFailure(Direction::kBackup, FailureStage::kSourceChanged, kResultNotFound, 0, source.Path(), 0);
    failure.expected = static_cast<uint32_t>(records.totalSize());
    failure.found = records.bytesRead();
    return ReportBackup(context, failure);
  }
  return kResultOk;
}

}  // namespace

int WriteBackupStream(const ArchiveContext& context, ByteSource& source, const char* archiveBase, int volumeSizeKb,
                      int32_t totalSize, const char* label, bool directoryMode, bool* windowOpen,
                      platform::File* closeAfterReading) {
  context.progress.Open(label);
  *windowOpen = true;
  ProgressFigures start;
  start.bytesTotal = totalSize;
  start.volume = 1;
  context.progress.Figures(start);
  context.progress.Percent(0);

  RecordEmitter records(context, archiveBase, CapacityOf(volumeSizeKb), totalSize, directoryMode);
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
  context.storage.backup.failure = Failure{};
  bool windowOpen = false;
  const int result = WriteBackupStream(context, source, archiveBase ? archiveBase : "", volumeSizeKb, totalSize,
                                       label ? label : "", bundle, &windowOpen, nullptr);
  if (windowOpen) context.progress.Close();
  return result;
}

}  // namespace vamor
