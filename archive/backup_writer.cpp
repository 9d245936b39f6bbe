// VamorZip: one file, or all files of a directory gathered into the bundle,
// read in chunks of 4096 bytes (ChunkSource), each coded (BlockCoder) and
// written as a BlockRecord (RecordEmitter), through the block pipeline.
#include <cstdio>

#include "archive/backup_writer.h"
#include "archive/backup_stream.h"
#include "archive/bundle_gather.h"
#include "archive/byte_stream.h"
#include "archive/failure_report.h"
#include "archive/result_codes.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {
namespace {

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

// The listed size of the source, or 0 when the listing does not find it.
int32_t ListedSize(const char* path) {
  const platform::Listing listing(path);
  return listing.found() ? static_cast<int32_t>(listing.entry().size) : 0;
}

// Keeps and tells a failure that has no volume.
int Fail(const ArchiveContext& context, FailureStage stage, int result, const char* path, int systemError) {
  return ReportBackup(context, MakeFailure(Direction::kBackup, stage, result, 0, path, systemError));
}

int Backup(const ArchiveContext& context, const char* sourcePath, const char* archiveBase, int volumeSizeKb,
           const char* label, bool directoryMode) {
  BackupState& s = context.storage.backup;
  s.failure = Failure{};

  BackupRun run(context.progress, context.streamBuffer);
  int32_t totalSize = 0;
  if (directoryMode) {
    // No usable temporary directory, or the bundle in use by another call:
    // the bundle cannot be created.
    if (!GetBundlePath(s.bundlePath)) return Fail(context, FailureStage::kCreateBundle, kResultFileNotCreated, nullptr, 0);
    errno = 0;
    run.source.reset(platform::OpenTempWrite(s.bundlePath));
    run.buffer.Attach(run.source.get());
    if (!run.source) return Fail(context, FailureStage::kCreateBundle, kResultFileNotCreated, s.bundlePath, errno);
    uint32_t bundleSize = 0;
    const int gathered = GatherBundle(sourcePath, run.source.get(), &bundleSize, s.copyBuffer);
    if (gathered != kResultOk) return Fail(context, FailureStage::kGatherEntry, gathered, sourcePath, 0);
    // The chunks are read from the bundle just gathered, still held.
    errno = 0;
    if (std::fseek(run.source.get(), 0, SEEK_SET) != 0) {
      return Fail(context, FailureStage::kGatherEntry, kResultFileWriteFailed, s.bundlePath, errno);
    }
    totalSize = static_cast<int32_t>(bundleSize);
  } else {
    totalSize = ListedSize(sourcePath);
    errno = 0;
    run.source.reset(platform::OpenRead(sourcePath));
    run.buffer.Attach(run.source.get());
    if (!run.source) return Fail(context, FailureStage::kReadSource, kResultNotFound, sourcePath, errno);
  }

  FileSource source(run.source.get(), directoryMode ? s.bundlePath : sourcePath);
  const int written = WriteBackupStream(context, source, archiveBase, volumeSizeKb, totalSize, label, directoryMode,
                                        &run.windowOpen, directoryMode ? nullptr : &run.source);
  if (written != kResultOk) return written;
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
