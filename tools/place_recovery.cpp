/*
 * Brings a set, a target folder or the temporary folder into a settled state before a command uses
 * it, and reports what was done on stderr. TidySet and TidyFolder let fileio::TidyPlace finish or
 * undo an interrupted replacement, and Say turns its result into messages and a go-on answer.
 * ReplaceUnderRecord is the other half: it makes the replacement under an intent record of the
 * same name that TidySet looks for, which is how a later run can pick up one that was cut short.
 * TidyTemp only sweeps, as no record is involved there.
 */
#include "tools/place_recovery.h"

#include <cstdio>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/paths.h"

namespace vamor::cli {
namespace {

// What the replacement was of, for the one line.
std::string Subject(const fileio::Journal& j, const std::string& shown) {
  // The words compared here are those stored in the journal's what; one that matches none of them
  // is spoken of as an extraction.
  if (j.what == "backup") return "the backup of '" + shown + "'";
  if (j.what == "repair") return "the repair of '" + shown + "'";
  if (j.what == "protect") return "the recovery files for '" + shown + "'";
  if (j.what == "restore") return "the restore into '" + shown + "'";
  return "the extraction into '" + shown + "'";
}

// What is in place once it is finished (forward) or undone.
std::string Outcome(const fileio::Journal& j, bool forward, bool set) {
  // Repair and protect have their own wording whatever set says, so they are tested first.
  if (j.what == "repair") return forward ? "the repaired set is in place" : "the set is as it was";
  if (j.what == "protect") return forward ? "the new recovery files are in place" : "the old recovery files are back";
  if (!set) return forward ? "the new files are in place" : "the old files are back";
  return forward ? "the new set is in place" : "the old set is back";
}

void SaySwept(const char* c, const fileio::Sweep& s, const std::string& place, const char* kind);

// Finished, undone and nothing to recover all lead on to the sweep's lines and true. Busy, damaged
// and failed return false before the sweep is mentioned, since the command must stop there.
bool Say(const std::string& command, const fileio::Tidying& t, const std::string& shown, bool set) {
  const fileio::Recovery& r = t.recovery;
  const char* c = command.c_str();
  const std::string pid = std::to_string(r.journal.run.pid);
  switch (r.kind) {
    case fileio::Recovery::kForward:
      std::fprintf(stderr, "vamor %s: %s by vamor pid %s was interrupted; finished it: %s\n", c,
                   Subject(r.journal, shown).c_str(), pid.c_str(), Outcome(r.journal, true, set).c_str());
      break;
    case fileio::Recovery::kBack:
      std::fprintf(stderr, "vamor %s: %s by vamor pid %s was interrupted; undid it: %s\n", c,
                   Subject(r.journal, shown).c_str(), pid.c_str(), Outcome(r.journal, false, set).c_str());
      break;
    case fileio::Recovery::kBusy:
      std::fprintf(stderr, "vamor %s: '%s' is being written by another vamor (pid %s)\n", c, shown.c_str(), pid.c_str());
      return false;
    case fileio::Recovery::kDamaged:
      std::fprintf(stderr,
                   "vamor %s: the intent record '%s' cannot be read: %s; nothing done (an interrupted run may have "
                   "left '%s' half replaced: look at it, then remove the record)\n",
                   c, r.path.c_str(), r.why.c_str(), shown.c_str());
      return false;
    case fileio::Recovery::kFailed:
      std::fprintf(stderr, "vamor %s: %s by vamor pid %s was interrupted, and cannot be finished or undone: %s; the "
                           "record '%s' stays\n",
                   c, Subject(r.journal, shown).c_str(), pid.c_str(), r.why.c_str(), r.path.c_str());
      return false;
    case fileio::Recovery::kNone: break;
  }
  SaySwept(c, t.sweep, t.place, "hidden");
  return true;
}

void SaySwept(const char* c, const fileio::Sweep& s, const std::string& place, const char* kind) {
  // The count covers all the names removed but only the first is shown, with ", ..." standing for
  // the rest, so a large sweep still takes one line.
  if (!s.removed.empty()) {
    std::fprintf(stderr, "vamor %s: removed what interrupted vamor runs (pid %ld%s) left in '%s': %zu %s name%s (%s%s)\n",
                 c, s.owner, s.removed.size() > 1 ? " and others" : "", place.c_str(), s.removed.size(), kind,
                 s.removed.size() == 1 ? "" : "s", s.removed.front().c_str(), s.removed.size() > 1 ? ", ..." : "");
  }
  for (const std::string& k : s.kept) {
    std::fprintf(stderr, "vamor %s: warning: '%s' was left by an interrupted vamor and is kept: %s\n", c,
                 place.c_str(), k.c_str());
  }
}

}  // namespace

bool TidySet(const std::string& command, const std::string& base, fileio::LockMode mode, fileio::SetLock* lock) {
  const std::string place = fileio::DirName(base);
  const std::string record = fileio::SetJournalName(base);
  // Looks for the record at the same place and name that tidy passes to TidyPlace; the two must
  // stay in step, or the loop below would wait on a record that tidy never clears.
  const auto pending = [&] { return fileio::StatusOf(fileio::JoinPath(place, record), false).exists(); };
  const auto tidy = [&] {
    // An interrupt waits for the moves (which a later run could finish anyway).
    const fileio::SignalsHeld held;
    // The trailing dot keeps the prefix from also matching a neighbour: for a base named "set" it
    // is "set.", which "set2.x" does not start with.
    fileio::Tidying t = fileio::TidyPlace(place, record, fileio::BaseName(base) + ".");
    t.place = place;
    return Say(command, t, base, true);
  };
  // A writer already holds the lock exclusively, so one pass is enough and the lock is left as it
  // is.
  if (mode == fileio::LockMode::kExclusive) return tidy();
  // A reader makes its lock a writer's for the moment of the recovery,
  // waiting for every other reader to let go (one of them may be the run
  // that recovers it), and reads only once no record is left: a set that a
  // dead run left half replaced is never read as it lies.
  while (pending()) {
    lock->Release();
    if (lock->Take(base, fileio::LockMode::kExclusive, true).kind == fileio::LockOutcome::kBusy) return false;
    // The result is kept so that the exclusive lock is released on failure too, before returning.
    const bool ok = tidy();
    lock->Release();
    if (!ok) return false;
    if (lock->Take(base, fileio::LockMode::kShared, true).kind == fileio::LockOutcome::kBusy) return false;
  }
  // No record (and none can come while this lock is held): what a dead run
  // left hidden is swept all the same.
  return tidy();
}

bool TidyFolder(const std::string& command, const std::string& dir) {
  // A folder that does not exist yet cannot hold leftovers, so a target still to be created
  // passes.
  if (!fileio::StatusOf(dir, true).directory()) return true;
  const fileio::SignalsHeld held;
  // The record has one fixed name in each folder and the prefix is empty, as a folder's files
  // share no base name.
  fileio::Tidying t = fileio::TidyPlace(dir, fileio::kFolderJournalName, "");
  t.place = dir;
  return Say(command, t, dir, false);
}

bool ReplaceUnderRecord(const std::string& command, const std::string& base, const fileio::Journal& journal,
                        const std::string& inPlace) {
  const char* c = command.c_str();
  // Declared before replacement, so it is destroyed after it: signals stay held through the whole
  // exchange and the clean-up of replacement on each return.
  const fileio::SignalsHeld held;
  fileio::Replacement replacement;
  // The record must be written before the first move; without it, a run that died between two
  // moves would leave nothing for TidySet to finish or undo.
  if (const fileio::FileError begun = replacement.Begin(fileio::DirName(base), fileio::SetJournalName(base), journal);
      begun.failed()) {
    std::fprintf(stderr, "vamor %s: the intent record '%s' cannot be written: %s; nothing was changed\n", c,
                 begun.path.c_str(), begun.reason().c_str());
    return false;
  }
  if (const fileio::FileError moved = replacement.Apply(); moved.failed()) {
    std::fprintf(stderr, "vamor %s: the new files cannot move into place: '%s' cannot be %s: %s; the set at '%s' is as "
                         "it was\n",
                 c, moved.path.c_str(), moved.doing == "move" ? "moved" : "synced", moved.reason().c_str(), base.c_str());
    return false;
  }
  // Noted once the moves have succeeded and while signals are still held, so an interrupt
  // delivered afterwards finds the note already made.
  fileio::NoteInPlace(inPlace);
  replacement.Finish();
  return true;
}

void TidyTemp(const std::string& command) {
  const std::string temp = fileio::TempParent();
  // Without a temporary folder there is nothing to sweep, and that is no reason to stop the
  // command, so nothing is returned or printed.
  if (!fileio::StatusOf(temp, true).directory()) return;
  SaySwept(command.c_str(), fileio::SweepLeftovers(temp, {}, fileio::SweepOf::kTemp), temp, "temporary");
}

}  // namespace vamor::cli
