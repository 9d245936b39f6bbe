// VamorUnZip: the volumes of an archive read one after another, every
// BlockRecord expanded into the target file (the bundle in directory mode),
// and in directory mode the bundle unpacked into the target directory.
#include <cstdio>

#include "archive/backup.h"
#include "archive/backup_messages.h"
#include "archive/backup_state.h"
#include "archive/bundle.h"
#include "archive/codec.h"
#include "archive/result_codes.h"
#include "archive/volume_read.h"
#include "platform/fs.h"
#include "platform/ui.h"

namespace vamor {
namespace {

constexpr const char* kNotFound = "要恢复的文件不存在！";
constexpr const char* kBadFormat = "文件格式不对！";
constexpr const char* kDiskFull = "磁盘空间不够！";

// The files and the window of one restore; whatever is still open when the
// volumes have been read, however that ends, is closed here.
struct RestoreRun {
  FILE* volume = nullptr;
  FILE* target = nullptr;
  bool windowOpen = false;

  RestoreRun() = default;
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;
  ~RestoreRun() {
    if (volume) std::fclose(volume);
    if (target) std::fclose(target);
    if (windowOpen) Progress().Close();
  }
};

// One record whose Length has been read. A Length that is not positive or
// exceeds the block buffer, Data cut short, and a token stream the codec
// rejects all mean a volume not in the archive's format: nothing of such a
// record is expanded. Expanded bytes that do not all reach the target mean a
// full disk.
int RestoreRecord(RestoreRun& run, int32_t length) {
  BackupState& s = g_backupState;
  if (length <= 0 || length > codec::kMaxCompressedSize ||
      std::fread(codec::g_blockBuffer, 1, static_cast<size_t>(length), run.volume) != static_cast<size_t>(length)) {
    ShowError(kBadFormat);
    return kResultBadVolume;
  }
  const int expanded = codec::ExpandBlock(run.target, length);
  if (expanded == codec::kExpandWriteFailed) {
    ShowError(kDiskFull);
    return kResultDiskFull;
  }
  if (expanded < 0) {
    ShowError(kBadFormat);
    return kResultBadVolume;
  }
  s.BytesRestored += static_cast<uint32_t>(expanded);
  Progress().Percent(ProgressPercent(s.BytesRestored, s.TotalSize));
  return kResultOk;
}

// Closes the volume just read and opens the next, after its disk prompt.
int OpenNextVolume(RestoreRun& run) {
  BackupState& s = g_backupState;
  ++s.VolumeNumber;
  s.archivePath.Advance(s.VolumeNumber - 1);
  std::fclose(run.volume);
  run.volume = nullptr;
  const char* path = s.archivePath.c_str();
  if (IsOnFloppyDrive(path)) {
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "请放入第%d张软盘进行恢复...", s.VolumeNumber);
    ShowNotice(prompt);
  }
  run.volume = platform::OpenRead(path);
  if (!run.volume) {
    ShowError(kNotFound);
    return kResultNotFound;
  }
  VolumeHeader header;
  if (!ReadVolumeHeader(run.volume, &header)) {
    ShowError(kBadFormat);
    return kResultBadVolume;
  }
  s.MoreVolumes = header.MoreVolumes;
  return kResultOk;
}

int ReadVolumes(RestoreRun& run) {
  BackupState& s = g_backupState;
  for (;;) {
    int32_t length = 0;
    if (ReadBlockLength(run.volume, &length)) {
      const int restored = RestoreRecord(run, length);
      if (restored != kResultOk) return restored;
      continue;
    }
    // A read error is no end of the volume: the records behind it are lost.
    if (std::ferror(run.volume)) {
      ShowError(kBadFormat);
      return kResultBadVolume;
    }
    if (s.MoreVolumes == 0) return kResultOk;
    const int opened = OpenNextVolume(run);
    if (opened != kResultOk) return opened;
  }
}

int Restore(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  BackupState& s = g_backupState;
  const bool directoryMode = nMode == 1;
  const char* targetFile = pszTarget;
  // Without a usable temporary directory there is no bundle to restore into;
  // that shows when the target file is to be created.
  bool haveTarget = true;
  if (directoryMode) {
    haveTarget = GetBundlePath(s.bundlePath);
    targetFile = s.bundlePath;
  }
  s.BytesRestored = 0;
  s.VolumeNumber = 1;

  if (IsOnFloppyDrive(pszArchive)) ShowNotice("请放入第1张备份软盘...");
  s.archivePath.Begin(pszArchive);
  RestoreRun run;
  run.volume = platform::OpenRead(s.archivePath.c_str());
  if (!run.volume) {
    ShowError(kNotFound);
    return kResultNotFound;
  }

  Progress().Open(pszLabel);
  run.windowOpen = true;
  Progress().Percent(0);

  VolumeHeader header;
  if (!ReadVolumeHeader(run.volume, &header)) {
    ShowError(kBadFormat);
    return kResultBadVolume;
  }
  s.MoreVolumes = header.MoreVolumes;
  s.TotalSize = header.TotalSize;

  if (nMode == 0 && platform::Exists(targetFile) && !AskOverwrite("要恢复的文件已存在，是否覆盖?")) {
    return kResultDeclined;
  }
  // No block is expanded without an open target.
  if (haveTarget) run.target = directoryMode ? platform::OpenTempWrite(targetFile) : platform::OpenWrite(targetFile);
  if (!run.target) {
    ShowError("无法生成文件！");
    return kResultTargetNotCreated;
  }

  const int read = ReadVolumes(run);
  if (read != kResultOk) return read;

  std::fclose(run.volume);
  run.volume = nullptr;
  // The target's last bytes reach the disk only on closing.
  const int closed = std::fclose(run.target);
  run.target = nullptr;
  if (closed != 0) {
    ShowError(kDiskFull);
    return kResultDiskFull;
  }
  Progress().Close();
  run.windowOpen = false;
  return kResultOk;
}

}  // namespace

int VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  if (!pszArchive) pszArchive = "";
  if (!pszTarget) pszTarget = "";
  const int restored = Restore(pszArchive, pszTarget, pszLabel ? pszLabel : "", nMode);
  if (restored != kResultOk || nMode != 1) return restored;
  // The window is gone before the bundle is unpacked.
  return UnpackBundle(pszTarget, g_backupState.bundlePath);
}

}  // namespace vamor
