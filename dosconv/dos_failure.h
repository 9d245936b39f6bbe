// Result codes of the conversion. A failure is thrown as a Failure (its
// code, what was being done, the file and the system's error) where it is
// found and caught once, in ZwDosToWin.
#pragma once

#include "platform/ui.h"

namespace vamor::dosconv {

enum DosFailure : int {
  kDosBasePathTooShort = -1,
  kDosFirstVolumeMissing = -2,
  kDosFirstVolumeUnreadable = -3,
  kDosDataShort = -4,        // head cut short, or a member cannot be read in full
  kDosCannotCreate = -5,     // joined-data file or a member's output file; or the
                             // member's bytes do not all reach its output file
  kDosVolumeNotGiven = -6,   // a further volume is missing or the user cancelled
  kDosVolumeReadError = -7,
};

[[noreturn]] inline void Fail(DosFailure code, FailureStage stage, const char* path = nullptr, int volume = 0,
                              int systemError = 0) {
  throw MakeFailure(Direction::kDosConversion, stage, code, volume, path, systemError);
}

}  // namespace vamor::dosconv
