// VamorZip: one file, or all files of a directory gathered into the bundle,
// read in chunks of 4096 bytes (NextChunk), each coded (codec::CompressBlock)
// and written as a BlockRecord (RecordEmitter).
#include <climits>
#include <cstdio>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/bundle.h"
#include "archive/byte_stream.h"
#include "archive/record_emitter.h"
#include "archive/result_codes.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kSourceMissing = "要备份文件不存在!";

// The source and the window of one backup; whatever is still open when the
// backup ends, however it ends, is closed here.
struct BackupRun {
  explicit BackupRun(ProgressUi& ui) : progress(ui) {}
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;
  ~BackupRun() {
    if (windowOpen) progress.Close();
  }

  ProgressUi& progress;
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

int WriteVolumes(const ArchiveContext& context, ByteSource& source, RecordEmitter& records) {
  codec::CodecState& codec = context.storage.codec;
  for (;;) {
    const size_t count = NextChunk(source, codec);
    if (count == 0) break;
    const int accounted = records.Account(count);
    if (accounted != kResultOk) return accounted;
    const int coded = codec::CompressBlock(codec);
    const int emitted = records.Emit(codec.outputBuffer, coded);
    if (emitted != kResultOk) return emitted;
  }
  // A read error is no end of the source: the archive would lack its rest.
  if (source.Failed()) {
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

  const char* streamPath = sourcePath;
  if (directoryMode) {
    // No usable temporary directory: the bundle cannot be created.
    if (!GetBundlePath(s.bundlePath)) return kResultFileNotCreated;
    const int gathered = GatherBundle(sourcePath, s.bundlePath, s.copyBuffer);
    if (gathered != kResultOk) return gathered;
    streamPath = s.bundlePath;
  }

  s.archivePath.Begin(archiveBase);
  s.capacity = CapacityOf(volumeSizeKb);
  s.volume.totalSize = ListedSize(streamPath);

  BackupRun run(context.progress);
  run.source.reset(platform::OpenRead(streamPath));
  if (!run.source) {
    ShowNotice(context.messages, kSourceMissing);
    return kResultNotFound;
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

  run.source.reset();
  const int finished = records.Finish();
  if (finished != kResultOk) return finished;
  context.progress.Close();
  run.windowOpen = false;
  if (directoryMode) platform::RemoveFile(s.bundlePath);
  return kResultOk;
}

}  // namespace

int VamorZip(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
             const char* label, int directoryMode) {
  return Backup(context, sourcePath ? sourcePath : "", archiveBase ? archiveBase : "", volumeSizeKb,
                label ? label : "", directoryMode == 1);
}

}  // namespace vamor
