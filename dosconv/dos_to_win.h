// Conversion of a DOS-edition ledger backup set into the Windows edition's
// member files, written into the temporary directory.
#pragma once

#include "platform/ui.h"

namespace vamor {

// One conversion's view: where its disk prompts and its failure go, and
// where its last failure is kept (null: not kept).
struct DosContext {
  ArchiveEvents& events;
  Failure* failure = nullptr;
};

// Returns the bit mask of members written (0 to 15) or a code from -1 to -7
// (dosconv/dos_failure.h). A directory with a negative size can make the
// joined data end before a member is complete, and a member may lie past its
// end: the copy then stops at the end of the data, leaves what it wrote, and
// the result is -4, as for a member that cannot be sought. A member whose
// bytes do not all reach its output file (a full disk) gives -5, as one whose
// file cannot be created; what reached the file stays. So does joined data
// that does not all reach the working file. Each failure is told to
// context.events and kept in *context.failure.
int ZwDosToWin(const DosContext& context, const char* basePath);

}  // namespace vamor
