// Where a failure of the backup pair goes: kept as the call's last failure
// in its direction's state (a caller reads it after the result code), then
// told to the face through the context's events. The core words nothing.
#pragma once

#include <cerrno>

#include "archive/archive_state.h"

namespace vamor {

inline int Report(const ArchiveContext& context, Failure& kept, const Failure& failure) {
  kept = failure;
  context.events.Failed(kept);
  return failure.result;
}

inline int ReportBackup(const ArchiveContext& context, const Failure& failure) {
  return Report(context, context.storage.backup.failure, failure);
}

inline int ReportRestore(const ArchiveContext& context, const Failure& failure) {
  return Report(context, context.storage.restore.failure, failure);
}

}  // namespace vamor
