// VamorZip: one file, or all files of a directory gathered into the bundle,
// cut into chunks of 4096 bytes, each coded into a BlockRecord; a volume that
// holds more record bytes than the capacity is closed between two chunks and
// the next one begun.
#include <climits>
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

constexpr const char* kDiskFull = "磁盘空间不够!";
constexpr const char* kOverwriteQuestion = "该文件已存在，是否覆盖?";

// The files and the window of one backup; whatever is still open when the
// backup ends, however it ends, is closed here.
struct BackupRun {
  FILE* source = nullptr;
  FILE* volume = nullptr;
  bool windowOpen = false;

  BackupRun() = default;
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;
  ~BackupRun() {
    if (source) std::fclose(source);
    if (volume) std::fclose(volume);
    if (windowOpen) Progress().Close();
  }

  // Closes the volume; false when its last bytes did not reach the disk.
  bool CloseVolume() {
    const int closed = std::fclose(volume);
    volume = nullptr;
    return closed == 0;
  }
};

// nVolumeSize thousands of bytes, held within 0 to INT32_MAX: a negative
// capacity would close the first volume before its first record.
int32_t CapacityOf(int nVolumeSize) {
  const long long capacity = static_cast<long long>(nVolumeSize) * 1000;
  if (capacity > INT32_MAX) return INT32_MAX;
  if (capacity < 0) return 0;
  return static_cast<int32_t>(capacity);
}

// The listed size of the source, or 0 when the listing does not find it.
int32_t ListedSize(const char* path) {
  platform::FindEntry entry;
  const platform::FindHandle find = platform::FindFirst(path, &entry);
  if (find == platform::kFindFailed) return 0;
  platform::FindClose(find);
  return static_cast<int32_t>(entry.size);
}

// Marks the full volume as followed by another, closes it and opens the
// next one, with its disk prompt and overwrite question.
int BeginNextVolume(BackupRun& run, bool directoryMode) {
  BackupState& s = g_backupState;
  // Records still buffered are written out first, so that a disk that is
  // full shows as such and not as a MoreVolumes field that cannot be set.
  if (std::fflush(run.volume) != 0) {
    ShowError(kDiskFull);
    return kResultDiskFull;
  }
  if (std::fseek(run.volume, 0, SEEK_SET) != 0 || !WriteLe32(run.volume, 1)) return kResultNotFound;
  ++s.volume.VolumeNumber;
  s.volume.BytesInVolume = 0;
  s.archivePath.Advance(s.volume.VolumeNumber - 1);
  // A full volume whose last bytes are lost on closing is no volume.
  if (!run.CloseVolume()) {
    ShowError(kDiskFull);
    return kResultDiskFull;
  }
  const char* path = s.archivePath.c_str();
  if (IsOnFloppyDrive(path)) {
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "请放入第%d张软盘进行备份...", s.volume.VolumeNumber);
    ShowNotice(prompt);
  }
  if (!directoryMode && platform::Exists(path) && !AskOverwrite(kOverwriteQuestion)) return kResultDeclined;
  run.volume = platform::OpenWrite(path);
  if (!run.volume) {
    ShowNotice("磁盘出现问题!");
    return kResultBadVolume;
  }
  return kResultOk;
}

int WriteVolumes(BackupRun& run, bool directoryMode) {
  BackupState& s = g_backupState;
  for (;;) {
    codec::ClearPositionTable();
    const size_t count = std::fread(codec::g_blockBuffer, 1, codec::kMaxBlockSize, run.source);
    codec::g_blockLength = static_cast<int32_t>(count);
    if (count == 0) break;
    s.BytesRead += static_cast<uint32_t>(count);
    Progress().Percent(ProgressPercent(s.BytesRead, s.volume.TotalSize));
    if (s.volume.BytesInVolume > s.Capacity) {
      const int begun = BeginNextVolume(run, directoryMode);
      if (begun != kResultOk) return begun;
    }
    if (codec::CompressBlock(run.volume, s.volume) != 0) {
      ShowError(kDiskFull);
      return kResultDiskFull;
    }
  }
  // A read error is no end of the source: the archive would lack its rest.
  if (std::ferror(run.source)) {
    ShowNotice("要备份文件不存在!");
    return kResultNotFound;
  }
  return kResultOk;
}

int Backup(const char* pszSource, const char* pszArchive, int nVolumeSize, const char* pszLabel, int nMode) {
  BackupState& s = g_backupState;
  s.BytesRead = 0;
  s.volume = VolumeWriteState{};
  const bool directoryMode = nMode == 1;

  const char* sourcePath = pszSource;
  if (directoryMode) {
    // No usable temporary directory: the bundle cannot be created.
    if (!GetBundlePath(s.bundlePath)) return kResultFileNotCreated;
    const int gathered = GatherBundle(pszSource, s.bundlePath);
    if (gathered != kResultOk) return gathered;
    sourcePath = s.bundlePath;
  }

  s.archivePath.Begin(pszArchive);
  s.Capacity = CapacityOf(nVolumeSize);
  s.volume.TotalSize = ListedSize(sourcePath);

  BackupRun run;
  run.source = platform::OpenRead(sourcePath);
  if (!run.source) {
    ShowNotice("要备份文件不存在!");
    return kResultNotFound;
  }

  Progress().Open(pszLabel);
  run.windowOpen = true;
  Progress().Percent(0);

  const char* path = s.archivePath.c_str();
  if (IsOnFloppyDrive(path)) ShowNotice("请放入第1张软盘进行备份...");
  if (!directoryMode && platform::Exists(path) && !AskOverwrite(kOverwriteQuestion)) return kResultDeclined;
  run.volume = platform::OpenWrite(path);
  if (!run.volume) {
    ShowNotice("无法生成文件!");
    return kResultBadVolume;
  }

  const int written = WriteVolumes(run, directoryMode);
  if (written != kResultOk) return written;

  std::fclose(run.source);
  run.source = nullptr;
  // The last volume's buffered records reach the disk only on closing.
  if (!run.CloseVolume()) {
    ShowError(kDiskFull);
    return kResultDiskFull;
  }
  Progress().Close();
  run.windowOpen = false;
  if (directoryMode) platform::RemoveFile(s.bundlePath);
  return kResultOk;
}

}  // namespace

int VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize, const char* pszLabel, int nMode) {
  return Backup(pszSource ? pszSource : "", pszArchive ? pszArchive : "", nVolumeSize, pszLabel ? pszLabel : "",
                nMode);
}

}  // namespace vamor
