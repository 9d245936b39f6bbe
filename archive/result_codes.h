// Result codes of VamorZip and VamorUnZip: 0 success, negative failure.
#pragma once

namespace vamor {

constexpr int kResultOk = 0;
// Backup: the source cannot be opened or read, or a full volume's
// MoreVolumes field cannot be rewritten. Restore: a volume cannot be opened.
constexpr int kResultNotFound = -1;
// Backup: a volume cannot be created. Restore: a volume or one of its
// records is not in the archive's format.
constexpr int kResultBadVolume = -2;
// A volume, or the restored file, could not be written in full.
constexpr int kResultDiskFull = -3;
// The user declined to overwrite.
constexpr int kResultDeclined = -4;
// Restore: the target file cannot be created.
constexpr int kResultTargetNotCreated = -5;
// Directory mode: the bundle cannot be created (backup), a file cannot be
// created in the target directory (restore).
constexpr int kResultFileNotCreated = -10;
// Directory mode, backup: a file of the directory cannot be opened, or holds
// fewer bytes than its listed size.
constexpr int kResultFileNotRead = -11;
// Directory mode: bytes could not be written in full to the bundle
// (backup) or to an unpacked file (restore).
constexpr int kResultFileWriteFailed = -12;
// Directory mode, restore: the bundle cannot be opened for unpacking, or
// reading it fails on an error before its end.
constexpr int kResultBundleNotOpened = -13;

// What VamorZip, VamorUnZip and ZwDosToWin return when something unforeseen
// (memory running out inside a string operation) ends the call at the
// export's boundary: a failure, never 0. No other road gives it.
constexpr int kResultUnforeseen = -99;

}  // namespace vamor
