// The moves of an intent record, on every system: the order of a
// replacement (journal.h), the choice of finishing a dead run's record or
// undoing it, and the sweep after; the folders and the renames themselves
// are the system's (journal_folders.h).
#include <set>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/journal_folders.h"
#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

using F = JournalFolder;

// Whether every new file is still to be had (in staging or in place) and
// every move can be made; why not, when not.
bool CanGoForward(const JournalFolders& folders, const Journal& journal, std::string* why) {
  for (const JournalEntry& e : journal.entries) {
    const bool s = e.fresh && folders.Has(F::kStaging, e.name);
    const bool f = folders.Has(F::kPlace, e.name);
    if (e.fresh && !s && !f) {
      *why = "the new '" + e.name + "' is neither in staging nor in place";
      return false;
    }
    if (s && f && (!e.old || folders.Has(F::kAside, e.name))) {
      *why = "'" + e.name + "' is in the way of the new one";
      return false;
    }
  }
  return true;
}

FileError Forward(const JournalFolders& folders, const Journal& journal, size_t* moves) {
  for (const JournalEntry& e : journal.entries) {
    const bool s = e.fresh && folders.Has(F::kStaging, e.name);
    if (e.old && (s || !e.fresh) && folders.Has(F::kPlace, e.name)) {
      if (FileError moved = folders.Move(F::kPlace, F::kAside, e.name); moved.failed()) return moved;
      TestKillPoint("move", ++*moves);
    }
    if (s) {
      if (FileError moved = folders.Move(F::kStaging, F::kPlace, e.name); moved.failed()) return moved;
      TestKillPoint("move", ++*moves);
    }
  }
  return folders.SyncAll();
}

// The old files back from aside, the new ones that took their place (or a
// name that was free) back into staging; an old file never moved aside
// stays where it is.
FileError Back(const JournalFolders& folders, const Journal& journal) {
  FileError first;
  const auto keep = [&first](const FileError& moved) {
    if (moved.failed() && !first.failed()) first = moved;
  };
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const JournalEntry& e = *it;
    const bool s = e.fresh && folders.Has(F::kStaging, e.name);
    const bool a = e.old && folders.Has(F::kAside, e.name);
    if (e.fresh && !s && folders.Has(F::kPlace, e.name) && (a || !e.old) && folders.Opened(F::kStaging)) {
      keep(folders.Move(F::kPlace, F::kStaging, e.name));
    }
    if (a && !folders.Has(F::kPlace, e.name)) keep(folders.Move(F::kAside, F::kPlace, e.name));
  }
  if (first.failed()) return first;
  return folders.SyncAll();
}

}  // namespace

std::string JournalFolders::PathOf(JournalFolder folder, const std::string& name) const {
  switch (folder) {
    case F::kStaging: return JoinPath(JoinPath(m_place, m_staging), name);
    case F::kAside: return JoinPath(JoinPath(m_place, m_aside), name);
    case F::kPlace: break;
  }
  return JoinPath(m_place, name);
}

Replacement::Replacement() = default;
Replacement::~Replacement() = default;

FileError Replacement::Begin(const std::string& place, const std::string& journalName, Journal journal) {
  m_place = place.empty() ? "." : place;
  m_journalName = journalName;
  m_journal = std::move(journal);
  m_folders = std::make_unique<JournalFolders>();
  if (FileError opened = m_folders->OpenPlace(m_place); opened.failed()) return opened;
  // The folder of the old files, named with the run's tag.
  if (FileError made = m_folders->MakeAside(m_journal.run, &m_journal.aside); made.failed()) return made;
  // Written beside its place under a tagged name, synced, then renamed.
  const std::string temporary =
      journalName + ".vamor-" + TagOf(m_journal.run) + "-" + m_journal.aside.substr(m_journal.aside.size() - 6);
  if (FileError written = m_folders->WriteRecord(temporary, journalName, FormatJournal(m_journal)); written.failed()) {
    m_folders->RemoveEmptyFolder(m_journal.aside);
    return written;
  }
  TestKillPoint("journaled");
  return {};
}

FileError Replacement::Apply() {
  if (FileError opened = m_folders->OpenFolders(m_journal, false); opened.failed()) {
    m_folders->RemoveRecord(m_journalName);
    return opened;
  }
  size_t moves = 0;
  FileError failed = Forward(*m_folders, m_journal, &moves);
  if (!failed.failed()) {
    TestKillPoint("moved");
    return {};
  }
  // Undone: the record goes only once everything is back.
  if (!Back(*m_folders, m_journal).failed()) m_folders->RemoveRecord(m_journalName);
  return failed;
}

void Replacement::Finish() {
  m_folders->RemoveRecord(m_journalName);
  TestKillPoint("unjournaled");
  m_folders->RemoveFolders(m_journal);
}

Recovery RecoverPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Recovery r;
  const std::string dir = place.empty() ? "." : place;
  r.path = JoinPath(dir, journalName);
  JournalFolders folders;
  if (folders.OpenPlace(dir).failed()) return r;
  std::string text;
  bool missing = false;
  if (!folders.ReadRecord(journalName, &text, &r.why, &missing)) {
    if (!missing) r.kind = Recovery::kDamaged;
    return r;
  }
  if (!ParseJournal(text, &r.journal, &r.why)) {
    r.kind = Recovery::kDamaged;
    return r;
  }
  for (const JournalEntry& e : r.journal.entries) {
    if (!namePrefix.empty() && e.name.compare(0, namePrefix.size(), namePrefix) != 0) {
      r.kind = Recovery::kDamaged;
      r.why = "it names '" + e.name + "', which is no file of the set";
      return r;
    }
  }
  if (RunAlive(r.journal.run)) {
    r.kind = Recovery::kBusy;
    return r;
  }
  folders.OpenFolders(r.journal, true);
  std::string cannot;
  size_t moves = 0;
  FileError failed;
  if (folders.Opened(F::kAside) && CanGoForward(folders, r.journal, &cannot)) {
    r.kind = Recovery::kForward;
    failed = Forward(folders, r.journal, &moves);
  } else {
    r.kind = Recovery::kBack;
    failed = Back(folders, r.journal);
  }
  if (failed.failed()) {
    r.kind = Recovery::kFailed;
    r.why = "'" + failed.path + "' cannot be " + (failed.doing == "move" ? "moved" : "synced") + ": " + failed.reason();
    return r;
  }
  folders.RemoveRecord(journalName);
  folders.RemoveFolders(r.journal);
  folders.SyncPlace();
  return r;
}

Tidying TidyPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Tidying t;
  t.recovery = RecoverPlace(place, journalName, namePrefix);
  if (t.recovery.kind == Recovery::kDamaged || t.recovery.kind == Recovery::kFailed) return t;
  // The folders every other record here still names are spared; while one
  // cannot be read, nothing is swept.
  const std::string dir = place.empty() ? "." : place;
  JournalFolders folders;
  std::vector<std::string> names;
  if (folders.OpenPlace(dir).failed() || ListNames(dir, &names).failed()) return t;
  std::set<std::string> spare;
  for (const std::string& name : names) {
    if (name.size() < 9 || name[0] != '.' || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
    std::string text;
    std::string why;
    bool missing = false;
    Journal other;
    if (!folders.ReadRecord(name, &text, &why, &missing)) {
      if (missing) continue;
      return t;
    }
    if (!ParseJournal(text, &other, &why)) return t;
    spare.insert(other.staging);
    spare.insert(other.aside);
  }
  t.sweep = SweepLeftovers(dir, spare);
  return t;
}

}  // namespace vamor::fileio
