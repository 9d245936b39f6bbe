// VamorZip: one file, or all files of a directory gathered into the bundle,
// read in chunks of 4096 bytes (ChunkSource), each coded (BlockCoder) and
// written as a BlockRecord (RecordEmitter), through the block pipeline.
#include <climits>
#include <cstdio>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/block_road.h"
#include "archive/bundle.h"
#include "archive/byte_stream.h"
#include "archive/record_emitter.h"
#include "archive/result_codes.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kSourceMissing = "要备份文件不存在!";

// The source and the window of one backup; whatever is still open when the
// backup ends, however it ends, is closed here. In directory mode the source
// is the bundle, held from its gathering to its deletion.
struct BackupRun {
  BackupRun(ProgressUi& ui, size_t bufferSize) : progress(ui), buffer(bufferSize) {}
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;
  ~BackupRun() {
    if (windowOpen) progress.Close();
  }

  ProgressUi& progress;
  StreamBuffer buffer;  // outlives the source
  platform::File source;
  bool windowOpen = false;
};

// volumeSizeKb thousands of bytes, held within 0 to INT32_MAX: a negative
// capacity would close the first volume before its first record.
int32_t CapacityOf(int volumeSizeKb) {
  const long long capacity = static_cast<long long>(volumeSizeKb) * 1000;
  if (capacity > INT32_MAX) return INT32_MAX;
  if (capacity < 0) return 0;
  return static_cast<int32_t>(capacity);
}

// The listed size of the source, or 0 when the listing does not find it.
int32_t ListedSize(const char* path) {
  const platform::Listing listing(path);
  return listing.found() ? static_cast<int32_t>(listing.entry().size) : 0;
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
  if (outcome.stage == pipeline::Stage::kSource) ShowNotice(context.messages, kSourceMissing);
  if (outcome.code != kResultOk) return outcome.code;
  // A source that has shrunk or grown since it was listed was not read as
  // it was found either: the headers' TotalSize would disagree with the
  // records, and the set would not restore.
  const ArchiveState& s = context.storage.state;
  if (s.bytesRead != static_cast<uint32_t>(s.volume.totalSize)) {
    ShowNotice(context.messages, kSourceMissing);
    return kResultNotFound;
  }
  return kResultOk;
}

int Backup(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
           const char* label, bool directoryMode) {
  ArchiveState& s = context.storage.state;
  s.bytesRead = 0;
  s.volume = VolumeWriteState{};

  BackupRun run(context.progress, context.streamBuffer);
  if (directoryMode) {
    // No usable temporary directory, or the bundle in use by another call:
    // the bundle cannot be created.
    if (!GetBundlePath(s.bundlePath)) return kResultFileNotCreated;
    run.source.reset(platform::OpenTempWrite(s.bundlePath));
    run.buffer.Attach(run.source.get());
    if (!run.source) return kResultFileNotCreated;
    uint32_t bundleSize = 0;
    const int gathered = GatherBundle(sourcePath, run.source.get(), &bundleSize, s.copyBuffer);
    if (gathered != kResultOk) return gathered;
    // The chunks are read from the bundle just gathered, still held.
    if (std::fseek(run.source.get(), 0, SEEK_SET) != 0) return kResultFileWriteFailed;
    s.volume.totalSize = static_cast<int32_t>(bundleSize);
  }

  s.archivePath.Begin(archiveBase);
  s.capacity = CapacityOf(volumeSizeKb);

  if (!directoryMode) {
    s.volume.totalSize = ListedSize(sourcePath);
    run.source.reset(platform::OpenRead(sourcePath));
    run.buffer.Attach(run.source.get());
    if (!run.source) {
      ShowNotice(context.messages, kSourceMissing);
      return kResultNotFound;
    }
  }

  context.progress.Open(label);
  run.windowOpen = true;
  ProgressFigures start;
  start.bytesTotal = s.volume.totalSize;
  start.volume = s.volume.volumeNumber;
  context.progress.Figures(start);
  context.progress.Percent(0);

  RecordEmitter records(context, directoryMode);
  const int opened = records.OpenFirstVolume();
  if (opened != kResultOk) return opened;

  FileSource source(run.source.get());
  const int written = WriteVolumes(context, source, records);
  if (written != kResultOk) return written;

  if (!directoryMode) run.source.reset();
  const int finished = records.Finish();
  if (finished != kResultOk) return finished;
  context.progress.Close();
  run.windowOpen = false;
  if (directoryMode) platform::RemoveTempFile(run.source.release(), s.bundlePath);
  return kResultOk;
}

}  // namespace

int VamorZip(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
             const char* label, int directoryMode) {
  return Backup(context, sourcePath ? sourcePath : "", archiveBase ? archiveBase : "", volumeSizeKb,
                label ? label : "", directoryMode == 1);
}

}  // namespace vamor
