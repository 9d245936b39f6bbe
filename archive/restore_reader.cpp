// VamorUnZip: the records of the set (RecordSource), each expanded
// (codec::ExpandBlock) into the target file, the bundle in directory mode
// (ByteSink), and in directory mode the bundle unpacked into the target
// directory.
#include <cstdio>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/bundle.h"
#include "archive/byte_stream.h"
#include "archive/record_source.h"
#include "archive/result_codes.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kBadFormat = "文件格式不对！";
constexpr const char* kDiskFull = "磁盘空间不够！";

// The target and the window of one restore; whatever is still open when the
// volumes have been read, however that ends, is closed here.
struct RestoreRun {
  explicit RestoreRun(ProgressUi& ui) : progress(ui) {}
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;
  ~RestoreRun() {
    if (windowOpen) progress.Close();
  }

  ProgressUi& progress;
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

// A token stream the codec rejects means a volume not in the archive's
// format; expanded bytes that do not all reach the target mean a full disk.
int ReadRecords(const ArchiveContext& context, RecordSource& records, ByteSink& target) {
  ArchiveState& s = context.storage.state;
  codec::CodecState& codec = context.storage.codec;
  for (;;) {
    int32_t length = 0;
    const int next = records.Next(&length);
    if (next == kNoMoreRecords) return kResultOk;
    if (next != kResultOk) return next;
    const int expanded = codec::ExpandBlock(codec, length);
    if (expanded < 0) {
      ShowError(context.messages, kBadFormat);
      return kResultBadVolume;
    }
    if (!target.Write(codec.outputBuffer, static_cast<size_t>(expanded))) {
      ShowError(context.messages, kDiskFull);
      return kResultDiskFull;
    }
    s.bytesRestored += static_cast<uint32_t>(expanded);
    ShowProgress(context.progress, RestoreFigures(s), s.bytesRestored, s.totalSize);
  }
}

int Restore(const ArchiveContext& context, const char* archiveBase, const char* targetPath, const char* label,
            int mode) {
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

  RestoreRun run(context.progress);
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
  }
  if (!run.target) {
    ShowError(context.messages, "无法生成文件！");
    return kResultTargetNotCreated;
  }

  FileSink target(run.target.get());
  const int read = ReadRecords(context, records, target);
  if (read != kResultOk) return read;

  records.Close();
  // The target's last bytes reach the disk only on closing.
  if (!platform::CloseFile(run.target)) {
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
  const int restored = Restore(context, archiveBase, targetPath, label ? label : "", mode);
  if (restored != kResultOk || mode != 1) return restored;
  // The window is gone before the bundle is unpacked.
  ArchiveState& s = context.storage.state;
  return UnpackBundle(targetPath, s.bundlePath, s.copyBuffer);
}

}  // namespace vamor
