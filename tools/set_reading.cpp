/*
 * Reads a set once for a command and reports on it in the user's own paths. OnSetOrItsDisks swaps
 * the base for a gathered copy when the set lies on disks; ReadSet locks the set, walks it, and
 * turns the copy's paths back at the end.
 */
#include "tools/set_reading.h"

#include <CLI/CLI.hpp>

#include "terminal/progress_bar.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"
#include "tools/span.h"

namespace vamor::cli {

void AddSetReadOptions(CLI::App* command, SetReadArgs* args) {
  AddThreadsOption(command, &args->threads);
  AddQuietFlag(command, &args->quiet, "draw no progress line");
  AddNoWaitFlag(command, &args->noWait);
  AddSpanOption(command, &args->span,
                "read the set from removable disks inserted in turn at MOUNTPOINT, each when asked for, before anything else");
  AddArchiveArgument(command, &args->base);
}

int OnSetOrItsDisks(const char* command, const SetReadArgs& given, const std::function<int(const SetReadArgs&)>& run) {
  SetReadArgs args = given;
  SpanStaging staged;
  // staged must live until run returns, since args.base may lie in its folder.
  if (const int status = ReadFromSpan(command, given.span, &staged, &args.base); status != 0) return status;
  args.shown = staged.shown();
  return run(args);
}

bool ReadSet(const char* command, const char* doing, const SetReadArgs& a, bool stopAtFirstProblem,
             fileio::SetLock* lock, SetInspection* set, SealCheck* seal) {
  if (!LockSet(command, a.base, fileio::LockMode::kShared, a.noWait, lock)) return false;
  if (NoSuchSet(command, a.base)) return false;
  ProgressBar bar(a.quiet);
  bar.Start(doing);
  // The digests are taken by the visitor while InspectSet reads, so they serve only a walk that
  // was not cut short at a problem.
  ManifestWalkCheck sealWalk(a.base);
  *set = InspectSet(
      a.base, stopAtFirstProblem,
      [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); }, a.threads,
      sealWalk.visitor());
  bar.Finish();
  *seal = !stopAtFirstProblem || set->sound() ? sealWalk.Result(set->walk) : CheckManifest(a.base, a.quiet, a.threads);
  ShowOnDisks(a.base, a.shown, set, seal);
  return true;
}

}  // namespace vamor::cli
