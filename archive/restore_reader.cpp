// VamorUnZip: the records of the set (RecordSource), each expanded
// (BlockExpander) into the target file, the bundle in directory mode
// (ByteSink), through the block pipeline; in directory mode the bundle is
// then unpacked into the target directory.
#include <cstdio>
#include <utility>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/block_road.h"
#include "archive/bundle.h"
#include "archive/bundle_format.h"
#include "archive/byte_stream.h"
#include "archive/record_source.h"
#include "archive/result_codes.h"
#include "archive/stream_buffer.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kBadFormat = "文件格式不对！";
constexpr const char* kDiskFull = "磁盘空间不够！";

// The target and the window of one restore; whatever is still open when the
// volumes have been read, however that ends, is closed here.
struct RestoreRun {
  RestoreRun(ProgressUi& ui, StreamBuffer& streamBuffer) : progress(ui), buffer(streamBuffer) {}
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;
  ~RestoreRun() {
    if (windowOpen) progress.Close();
  }

  ProgressUi& progress;
  StreamBuffer& buffer;  // the caller's: outlives the target, and the bundle handed on
  platform::File target;
  bool windowOpen = false;
};

ProgressFigures RestoreFigures(const ArchiveState& s) {
  ProgressFigures figures;
  figures.bytesDone = s.bytesRestored;
  figures.bytesTotal = s.totalSize;
  figures.volume = s.volumeNumber;
  figures.lastVolume = s.bytesRestored > 0 && s.moreVolumes == 0;
  return figures;
}

// The target as the pipeline's sink: every expanded block written, counted
// and shown; bytes that do not all reach the target mean a full disk.
class RestoredBytes final : public pipeline::Sink {
 public:
  RestoredBytes(const ArchiveContext& context, ByteSink& target) : m_context(context), m_target(target) {}
  int Consume(const pipeline::Block& block) override {
    ArchiveState& s = m_context.storage.state;
    if (!m_target.Write(block.output, static_cast<size_t>(block.outputLength))) {
      ShowError(m_context.messages, kDiskFull);
      return kResultDiskFull;
    }
    s.bytesRestored += static_cast<uint32_t>(block.outputLength);
    ShowProgress(m_context.progress, RestoreFigures(s), s.bytesRestored, s.totalSize);
    return kResultOk;
  }

 private:
  const ArchiveContext& m_context;
  ByteSink& m_target;
};

// A record or a token stream not in the archive's format means a volume
// not in that format.
int ReadRecords(const ArchiveContext& context, RecordSource& records, ByteSink& target) {
  const BlockRoad road(context, true);
  const BlockWorkers expanders(nullptr, context.workers);
  RecordBlocks blocks(records);
  RestoredBytes sink(context, target);
  const pipeline::Outcome outcome = road.Run(blocks, expanders, sink);
  if (outcome.stage == pipeline::Stage::kWorker || (outcome.stage == pipeline::Stage::kSource && blocks.badRecord())) {
    ShowError(context.messages, kBadFormat);
  }
  return outcome.code;
}

// After 0 in directory mode, bundle holds the bundle, expanded whole, walked
// whole and still held. After a failure it is closed and left in place.
int Restore(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
            int mode, StreamBuffer& buffer, platform::File& bundle) {
  ArchiveState& s = context.storage.state;
  const bool directoryMode = mode == 1;
  const char* targetFile = targetPath;
  // Without a usable temporary directory there is no bundle to restore into;
  // that shows when the target file is to be created.
  bool haveTarget = true;
  if (directoryMode) {
    haveTarget = GetBundlePath(s.bundlePath);
    targetFile = s.bundlePath;
  }
  s.bytesRestored = 0;
  s.volumeNumber = 1;
  // Nothing of an earlier call shows in this one's figures.
  s.totalSize = 0;
  s.moreVolumes = 0;

  RestoreRun run(context.progress, buffer);
  RecordSource records(context);
  const int opened = records.OpenFirstVolume(archiveBase);
  if (opened != kResultOk) return opened;

  context.progress.Open(label);
  run.windowOpen = true;
  context.progress.Figures(RestoreFigures(s));
  context.progress.Percent(0);

  const int header = records.ReadFirstHeader();
  if (header != kResultOk) return header;

  if (mode == 0 && platform::Exists(targetFile) &&
      !AskOverwrite(context.messages, "要恢复的文件已存在，是否覆盖?")) {
    return kResultDeclined;
  }
  // No block is expanded without an open target.
  if (haveTarget) {
    run.target.reset(directoryMode ? platform::OpenTempWrite(targetFile) : platform::OpenWrite(targetFile));
    run.buffer.Attach(run.target.get());
  }
  if (!run.target) {
    ShowError(context.messages, "无法生成文件！");
    return kResultTargetNotCreated;
  }

  FileSink target(run.target.get());
  const int read = ReadRecords(context, records, target);
  if (read != kResultOk) return read;

  records.Close();
  // A set that ends early (a last volume cut at a record boundary, or one
  // that says it is the last too soon) gives fewer bytes than its headers
  // promise. Compared as unsigned, so that a stream of 2 to 4 GiB restores.
  if (s.bytesRestored != static_cast<uint32_t>(s.totalSize)) {
    ShowError(context.messages, kBadFormat);
    return kResultBadVolume;
  }
  if (directoryMode) {
    // The bundle stays held until it has been unpacked; its last bytes reach
    // the disk here. A stream that is no bundle, or one whose entries do not
    // end at its end, would empty the target directory for files it cannot
    // give back whole.
    if (std::fflush(run.target.get()) != 0) {
      ShowError(context.messages, kDiskFull);
      return kResultDiskFull;
    }
    if (!BundleWalksWhole(run.target.get(), s.bytesRestored)) {
      ShowError(context.messages, kBadFormat);
      return kResultBadVolume;
    }
    bundle = std::move(run.target);
  } else if (!platform::CloseFile(run.target)) {
    // The target's last bytes reach the disk only on closing.
    ShowError(context.messages, kDiskFull);
    return kResultDiskFull;
  }
  context.progress.Close();
  run.windowOpen = false;
  return kResultOk;
}

}  // namespace

int VamorUnZip(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
               int mode) {
  if (!archiveBase) archiveBase = "";
  if (!targetPath) targetPath = "";
  StreamBuffer buffer(context.streamBuffer);  // outlives the bundle
  platform::File bundle;
  const int restored = Restore(context, archiveBase, targetPath, label ? label : "", mode, buffer, bundle);
  if (restored != kResultOk || mode != 1) return restored;
  // The window is gone before the bundle is unpacked.
  ArchiveState& s = context.storage.state;
  const int unpacked = UnpackOpenBundle(targetPath, bundle.get(), s.copyBuffer);
  if (unpacked == kResultOk) platform::RemoveTempFile(bundle.release(), s.bundlePath);
  return unpacked;
}

}  // namespace vamor
