// The moves of an intent record on Windows: folders held by path, each
// file flushed (FlushFileBuffers) before it is renamed, every rename a
// write-through MoveFileExW that replaces nothing (it fails when the name
// is taken, as renameat2's RENAME_NOREPLACE does on POSIX). The record's
// text is journal_record.cpp's, as on POSIX.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {

bool RemoveFolderOfFilesIn(const std::string& dir, const std::string& name, std::string* why);

namespace {

using platform::WidePath;

bool Exists(const std::string& path) { return !path.empty() && StatusOf(path, false).exists(); }

// The folders of one replacement, by path below the place.
struct Folders {
  std::string place;
  std::string staging;  // empty when there is none
  std::string aside;
  const Journal* journal = nullptr;

  // The file flushed, then renamed without replacing anything. A link is
  // not moved: a move by its name may move what it points to (as under
  // Wine), and what is moved aside is removed at the end.
  static FileError Move(const std::string& from, const std::string& to) {
    const FileStatus st = StatusOf(from, false);
    if (st.kind == FileKind::kSymlink) return {"move", from, std::make_error_code(std::errc::operation_not_permitted)};
    if (st.regular()) {
      if (FileError synced = SyncFile(from); synced.failed()) return synced;
    }
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return {"move", from, LastWinError()};
  }

  static std::string In(const std::string& dir, const std::string& name) {
    return dir.empty() ? std::string() : JoinPath(dir, name);
  }

  FileError SyncAll() const {
    for (const std::string& dir : {place, staging, aside}) {
      if (!dir.empty()) {
        if (FileError synced = SyncFolder(dir); synced.failed()) return synced;
      }
    }
    return {};
  }

  bool CanGoForward(std::string* why) const {
    for (const JournalEntry& e : journal->entries) {
      const bool s = e.fresh && Exists(In(staging, e.name));
      const bool f = Exists(In(place, e.name));
      if (e.fresh && !s && !f) {
        *why = "the new '" + e.name + "' is neither in staging nor in place";
        return false;
      }
      if (s && f && (!e.old || Exists(In(aside, e.name)))) {
        *why = "'" + e.name + "' is in the way of the new one";
        return false;
      }
    }
    return true;
  }

  FileError Forward(size_t* moves) const {
    for (const JournalEntry& e : journal->entries) {
      const bool s = e.fresh && Exists(In(staging, e.name));
      if (e.old && (s || !e.fresh) && Exists(In(place, e.name))) {
        if (FileError moved = Move(In(place, e.name), In(aside, e.name)); moved.failed()) return moved;
        TestKillPoint("move", ++*moves);
      }
      if (s) {
        if (FileError moved = Move(In(staging, e.name), In(place, e.name)); moved.failed()) return moved;
        TestKillPoint("move", ++*moves);
      }
    }
    return SyncAll();
  }

  FileError Back() const {
    FileError first;
    for (auto it = journal->entries.rbegin(); it != journal->entries.rend(); ++it) {
      const JournalEntry& e = *it;
      const bool s = e.fresh && Exists(In(staging, e.name));
      const bool a = e.old && Exists(In(aside, e.name));
      if (e.fresh && !s && Exists(In(place, e.name)) && (a || !e.old) && !staging.empty()) {
        if (FileError moved = Move(In(place, e.name), In(staging, e.name)); moved.failed() && !first.failed()) {
          first = moved;
        }
      }
      if (a && !Exists(In(place, e.name))) {
        if (FileError moved = Move(In(aside, e.name), In(place, e.name)); moved.failed() && !first.failed()) {
          first = moved;
        }
      }
    }
    if (first.failed()) return first;
    return SyncAll();
  }

  void RemoveFolders() const {
    std::string ignored;
    if (Exists(JoinPath(place, journal->aside))) RemoveFolderOfFilesIn(place, journal->aside, &ignored);
    if (Exists(JoinPath(place, journal->staging))) RemoveFolderOfFilesIn(place, journal->staging, &ignored);
  }
};

// A folder of the place, not a link to one; empty when there is none.
std::string FolderIn(const std::string& place, const std::string& name) {
  const std::string path = JoinPath(place, name);
  return StatusOf(path, false).directory() ? path : std::string();
}

void RemoveRecord(const std::string& place, const std::string& journalName) {
  DeleteFileW(WidePath(JoinPath(place, journalName)).c_str());
  SyncFolder(place);
}

// The record's bytes; false with why when it is no record to read.
bool ReadRecord(const std::string& path, std::string* text, std::string* why, bool* missing) {
  *missing = false;
  const FileStatus st = StatusOf(path, false);
  if (!st.exists()) {
    *missing = st.error.code == std::errc::no_such_file_or_directory || !st.error.failed();
    if (!*missing) *why = st.error.reason();
    return false;
  }
  if (!st.regular() || static_cast<size_t>(st.size) > kMaxJournalBytes) {
    *why = "it is no record";
    return false;
  }
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = LastWinError().message();
    return false;
  }
  text->assign(static_cast<size_t>(st.size), '\0');
  DWORD got = 0;
  const bool read = text->empty() || (ReadFile(h, &(*text)[0], static_cast<DWORD>(text->size()), &got, nullptr) &&
                                      got == text->size());
  CloseHandle(h);
  if (!read) *why = "it cannot be read";
  return read;
}

}  // namespace

Replacement::~Replacement() = default;

FileError Replacement::Begin(const std::string& place, const std::string& journalName, Journal journal) {
  m_place = place.empty() ? "." : place;
  m_journalName = journalName;
  m_journal = std::move(journal);
  if (!StatusOf(m_place, true).directory()) return {"open", m_place, std::make_error_code(std::errc::not_a_directory)};
  // The folder of the old files, named with the run's tag.
  ScratchFolder aside;
  if (!aside.Create(m_place, ".vamor-old-")) return aside.error();
  const std::string asidePath = aside.path();
  aside.Keep();
  m_journal.aside = BaseName(asidePath);
  const std::string temporary = JoinPath(m_place, journalName + ".vamor-" + TagOf(m_journal.run) + "-" +
                                                      m_journal.aside.substr(m_journal.aside.size() - 6));
  const std::string text = FormatJournal(m_journal);
  FileError failed;
  const HANDLE h = CreateFileW(WidePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed = {"create", temporary, LastWinError()};
    RemoveDirectoryW(WidePath(asidePath).c_str());
    return failed;
  }
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  if (ok) ok = FlushFileBuffers(h) != 0;
  const std::error_code writeError = ok ? std::error_code() : LastWinError();
  CloseHandle(h);
  if (!ok) {
    failed = {"write", temporary, writeError};
  } else if (!MoveFileExW(WidePath(temporary).c_str(), WidePath(JoinPath(m_place, journalName)).c_str(),
                          MOVEFILE_WRITE_THROUGH)) {
    failed = {"create", JoinPath(m_place, journalName), LastWinError()};
  } else if (FileError synced = SyncFolder(m_place); synced.failed()) {
    failed = synced;
    RemoveRecord(m_place, journalName);
  }
  if (failed.failed()) {
    DeleteFileW(WidePath(temporary).c_str());
    RemoveDirectoryW(WidePath(asidePath).c_str());
    return failed;
  }
  TestKillPoint("journaled");
  return {};
}

FileError Replacement::Apply() {
  Folders folders;
  folders.place = m_place;
  folders.journal = &m_journal;
  folders.staging = FolderIn(m_place, m_journal.staging);
  folders.aside = FolderIn(m_place, m_journal.aside);
  if (folders.staging.empty() || folders.aside.empty()) {
    const FileError failed{"open", JoinPath(m_place, folders.staging.empty() ? m_journal.staging : m_journal.aside),
                           std::make_error_code(std::errc::no_such_file_or_directory)};
    RemoveRecord(m_place, m_journalName);
    return failed;
  }
  size_t moves = 0;
  FileError failed = folders.Forward(&moves);
  if (!failed.failed()) {
    TestKillPoint("moved");
    return {};
  }
  if (!folders.Back().failed()) RemoveRecord(m_place, m_journalName);
  return failed;
}

void Replacement::Finish() {
  RemoveRecord(m_place, m_journalName);
  TestKillPoint("unjournaled");
  Folders folders;
  folders.place = m_place;
  folders.journal = &m_journal;
  folders.RemoveFolders();
}

Recovery RecoverPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Recovery r;
  const std::string dir = place.empty() ? "." : place;
  r.path = JoinPath(dir, journalName);
  if (!StatusOf(dir, true).directory()) return r;
  std::string text;
  bool missing = false;
  if (!ReadRecord(r.path, &text, &r.why, &missing)) {
    if (missing) return r;
    r.kind = Recovery::kDamaged;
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
  Folders folders;
  folders.place = dir;
  folders.journal = &r.journal;
  folders.staging = FolderIn(dir, r.journal.staging);
  folders.aside = FolderIn(dir, r.journal.aside);
  if (folders.aside.empty() && !Exists(JoinPath(dir, r.journal.aside)) &&
      CreateDirectoryW(WidePath(JoinPath(dir, r.journal.aside)).c_str(), nullptr)) {
    folders.aside = JoinPath(dir, r.journal.aside);
  }
  std::string cannot;
  size_t moves = 0;
  FileError failed;
  if (!folders.aside.empty() && folders.CanGoForward(&cannot)) {
    r.kind = Recovery::kForward;
    failed = folders.Forward(&moves);
  } else {
    r.kind = Recovery::kBack;
    failed = folders.Back();
  }
  if (failed.failed()) {
    r.kind = Recovery::kFailed;
    r.why = "'" + failed.path + "' cannot be " + (failed.doing == "move" ? "moved" : "synced") + ": " + failed.reason();
    return r;
  }
  RemoveRecord(dir, journalName);
  folders.RemoveFolders();
  SyncFolder(dir);
  return r;
}

Tidying TidyPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Tidying t;
  t.recovery = RecoverPlace(place, journalName, namePrefix);
  if (t.recovery.kind == Recovery::kDamaged || t.recovery.kind == Recovery::kFailed) return t;
  const std::string dir = place.empty() ? "." : place;
  std::set<std::string> spare;
  std::vector<std::string> names;
  if (ListNames(dir, &names).failed()) return t;
  for (const std::string& name : names) {
    if (name.size() < 9 || name[0] != '.' || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
    std::string text, why;
    bool missing = false;
    Journal other;
    if (!ReadRecord(JoinPath(dir, name), &text, &why, &missing)) {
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
