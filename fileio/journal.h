// The intent record of a replacement that takes more than one rename: a
// backup over a set (its volumes and manifest), a restore of a folder's
// files, an extraction into a folder that holds files. Before the first
// rename the record is written and synced beside the set (.NAME.journal) or
// in the target folder (.vamor.journal); it names the staging folder that
// holds the new files, the folder the old ones are moved aside into, and
// every name that changes. The new files are whole and synced before it is
// written, so a later run finishes a dead run's replacement (forward) when
// every new file is still in staging or in place, and undoes it (back, the
// old files from aside) otherwise. The reading is strict: every name is a
// plain name inside the record's own folder, and a record that is not
// exactly as written (docs/JOURNAL.md) is refused, and nothing moves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fileio/file_error.h"
#include "fileio/leftovers.h"

namespace vamor::fileio {

struct JournalEntry {
  std::string name;    // the name in the place
  bool fresh = false;  // the staging folder holds the new file of this name
  bool old = false;    // the old file of this name is moved aside (and goes at the end)
};

struct Journal {
  RunId run;            // the run that wrote it
  std::string what;     // "backup", "restore", "extract", "repair" or "protect"
  std::string staging;  // the staging folder: a name in the place
  std::string aside;    // the folder of the old files: a name in the place
  std::vector<JournalEntry> entries;
};

// More than any record of a set or folder: one past it is refused unread.
inline constexpr size_t kMaxJournalBytes = 64u << 20;

std::string FormatJournal(const Journal& journal);
// False, with why, for anything but a record as FormatJournal writes it.
bool ParseJournal(const std::string& text, Journal* journal, std::string* why);

// The record of the set at base: DIR/.NAME.journal.
std::string SetJournalName(const std::string& base);
// The record in a target folder.
inline constexpr const char* kFolderJournalName = ".vamor.journal";

class JournalFolders;

// One replacement under a record, by the run that makes it. Between Begin
// and Finish the caller holds the signals (SignalsHeld).
class Replacement {
 public:
  Replacement();
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // The aside folder made in place, the record written under journalName
  // there and synced, then the folder. journal's run, staging (a folder
  // in place that holds the new files) and entries are the caller's.
  FileError Begin(const std::string& place, const std::string& journalName, Journal journal);
  // Each entry's old file aside, its new one in place (each file synced
  // before its rename), then the folders synced. On a failure every move is
  // undone and the record removed, unless the undoing fails too: the
  // record then stays for the next run.
  FileError Apply();
  // The record removed and its folder synced; the aside and staging
  // folders emptied and removed.
  void Finish();

 private:
  std::string m_place;
  std::string m_journalName;
  Journal m_journal;
  std::unique_ptr<JournalFolders> m_folders;  // the place, as the system holds it
};

// What a later run found in a place and did with it.
struct Recovery {
  enum Kind {
    kNone,     // no record
    kForward,  // a dead run's replacement finished: the new files are in place
    kBack,     // undone: the old files are back
    kBusy,     // the record of a run still working
    kDamaged,  // a record that cannot be read; nothing moved
    kFailed,   // a move failed; the record stays
  } kind = kNone;
  Journal journal;
  std::string path;  // the record's
  std::string why;   // kDamaged, kFailed
};
// Finishes or undoes the replacement recorded under journalName in place.
// namePrefix, when not empty, is what every entry's name must begin with
// (a set's own files).
Recovery RecoverPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix);

// The recovery of a place, then the sweep of what dead runs left there
// (sparing the folders any other record in it still names; nothing is
// swept while a record there cannot be read).
struct Tidying {
  Recovery recovery;
  Sweep sweep;
  std::string place;  // the caller's, for its words
};
Tidying TidyPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix);

}  // namespace vamor::fileio
