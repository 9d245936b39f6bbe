// Layout and names of the volume files of a DOS-edition backup set
// (docs/FORMATS.md, "DOS backup set").
#pragma once

#include "platform/cstring.h"

namespace vamor::dosconv {

// Every volume begins with a head of this size; its data follows.
constexpr long kDosVolumeHeadSize = 900;
// Volume 1's head: a lead record, then the directory.
constexpr int kDosLeadRecordSize = 30;
constexpr int kDosDirEntryCount = 29;

// Base path + ".001", ".002" ... ".010" ... ".100" ... ".1000" (volume >= 1).
CString DosVolumeName(const CString& basePath, int volume);

}  // namespace vamor::dosconv
