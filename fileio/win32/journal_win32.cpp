// The folders of an intent record on Windows: the place and its two
// folders held by path, each file flushed (FlushFileBuffers) before it is
// renamed, every rename a write-through MoveFileExW that replaces nothing
// (it fails when the name is taken, as renameat2's RENAME_NOREPLACE does on
// POSIX). The moves themselves and the record's text are journal_moves.cpp's
// and journal_record.cpp's, as on POSIX.
#include <windows.h>

#include <string>

#include "fileio/files.h"
#include "fileio/journal_folders.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {

// Defined in leftovers_win32.cpp. It deletes the files of the folder name in dir and then the
// folder, and gives false with a reason in why when a folder lies inside or something cannot be
// deleted.
bool RemoveFolderOfFilesIn(const std::string& dir, const std::string& name, std::string* why);

namespace {

using platform::WidePath;

bool Exists(const std::string& path) { return !path.empty() && StatusOf(path, false).exists(); }

// A folder of the place, not a link to one.
bool FolderIn(const std::string& place, const std::string& name) {
  return StatusOf(JoinPath(place, name), false).directory();
}

}  // namespace

JournalFolders::~JournalFolders() = default;

// Goes first: the other methods build their paths on m_place. An empty place becomes ".", the
// current folder.
FileError JournalFolders::OpenPlace(const std::string& place) {
  m_place = place.empty() ? "." : place;
  // A link to a folder is accepted as the place, while FolderIn refuses one for the two folders
  // inside it.
  if (!StatusOf(m_place, true).directory()) return {"open", m_place, std::make_error_code(std::errc::not_a_directory)};
  return {};
}

// Takes the two names from the journal and notes which folders are there. The flags stay as found
// even when an error is returned, so Has still answers for the one that was opened.
FileError JournalFolders::OpenFolders(const Journal& journal, bool makeAside) {
  m_staging = journal.staging;
  m_aside = journal.aside;
  m_stagingOpen = FolderIn(m_place, m_staging);
  m_asideOpen = FolderIn(m_place, m_aside);
  // The aside folder is made only on request and only when nothing holds its name. A file or link
  // of that name is left alone and ends in the error below.
  if (!m_asideOpen && makeAside && !Exists(JoinPath(m_place, m_aside)) &&
      CreateDirectoryW(WidePath(JoinPath(m_place, m_aside)).c_str(), nullptr)) {
    m_asideOpen = true;
  }
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  if (!m_stagingOpen) return {"open", JoinPath(m_place, m_staging), missing};
  if (!m_asideOpen) return {"open", JoinPath(m_place, m_aside), missing};
  return {};
}

// The place counts as opened without a flag of its own, since OpenPlace has already checked it.
bool JournalFolders::Opened(JournalFolder folder) const {
  switch (folder) {
    case JournalFolder::kStaging: return m_stagingOpen;
    case JournalFolder::kAside: return m_asideOpen;
    case JournalFolder::kPlace: break;
  }
  return true;
}

// A folder that OpenFolders did not find holds nothing, whatever the disk says.
bool JournalFolders::Has(JournalFolder folder, const std::string& name) const {
  return Opened(folder) && Exists(PathOf(folder, name));
}

// The file flushed, then renamed without replacing anything. A link is not
// moved: a move by its name may move what it points to (as under Wine), and
// what is moved aside is removed at the end.
FileError JournalFolders::Move(JournalFolder from, JournalFolder to, const std::string& name) const {
  const std::string source = PathOf(from, name);
  const FileStatus st = StatusOf(source, false);
  if (st.kind == FileKind::kSymlink) return {"move", source, std::make_error_code(std::errc::operation_not_permitted)};
  // The contents must be on disk before the new name is, or a crash could leave the name on
  // incomplete data. Anything but a regular file is moved without a flush.
  if (st.regular()) {
    if (FileError synced = SyncFile(source); synced.failed()) return synced;
  }
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  if (MoveFileExW(WidePath(source).c_str(), WidePath(PathOf(to, name)).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  return {"move", source, LastWinError()};
}

// Stops at the first folder that cannot be flushed and returns its error; folders not opened are
// passed over.
FileError JournalFolders::SyncAll() const {
  for (const JournalFolder folder : {JournalFolder::kPlace, JournalFolder::kStaging, JournalFolder::kAside}) {
    if (!Opened(folder)) continue;
    if (FileError synced = SyncFolder(PathOf(folder, "")); synced.failed()) return synced;
  }
  return {};
}

void JournalFolders::SyncPlace() const { SyncFolder(m_place); }

// Works from the journal's names, so it does not need OpenFolders first. The flags are cleared
// before anything is removed, so Has finds nothing in either folder even if a removal fails.
// Failures are not reported.
void JournalFolders::RemoveFolders(const Journal& journal) {
  std::string ignored;
  m_stagingOpen = m_asideOpen = false;
  if (Exists(JoinPath(m_place, journal.aside))) RemoveFolderOfFilesIn(m_place, journal.aside, &ignored);
  if (Exists(JoinPath(m_place, journal.staging))) RemoveFolderOfFilesIn(m_place, journal.staging, &ignored);
}

FileError JournalFolders::MakeAside(const RunId& run, std::string* name) {
  (void)run;  // ScratchFolder names it with this run's tag
  ScratchFolder aside;
  if (!aside.Create(m_place, ".vamor-old-")) return aside.error();
  *name = BaseName(aside.path());
  // The folder has to outlive this object, as the caller gets only its bare name, the form
  // OpenFolders joins to the place.
  aside.Keep();
  return {};
}

// RemoveDirectoryW refuses a folder that still holds something, so no file is lost by calling this
// on one in use.
void JournalFolders::RemoveEmptyFolder(const std::string& name) {
  RemoveDirectoryW(WidePath(JoinPath(m_place, name)).c_str());
}

// The text is written and flushed under the temporary name, and only then renamed, so a crash
// midway leaves no partial text under the record's name. An existing record is not replaced: the
// rename fails.
FileError JournalFolders::WriteRecord(const std::string& temporary, const std::string& name, const std::string& text) {
  const std::string from = JoinPath(m_place, temporary);
  // CREATE_NEW fails when the temporary name is taken. That return skips the DeleteFileW at the
  // end, so a file this call did not make stays.
  const HANDLE h =
      CreateFileW(WidePath(from).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {"create", from, LastWinError()};
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  if (ok) ok = FlushFileBuffers(h) != 0;
  // Taken before CloseHandle, which may change the thread's last error.
  const std::error_code writeError = ok ? std::error_code() : LastWinError();
  CloseHandle(h);
  FileError failed;
  if (!ok) {
    failed = {"write", from, writeError};
  } else if (!MoveFileExW(WidePath(from).c_str(), WidePath(JoinPath(m_place, name)).c_str(), MOVEFILE_WRITE_THROUGH)) {
    failed = {"create", JoinPath(m_place, name), LastWinError()};
  } else if (FileError synced = SyncFolder(m_place); synced.failed()) {
    failed = synced;
    // The rename has already happened here, so the record is taken back under its final name; a
    // caller told of failure should not leave a record behind.
    RemoveRecord(name);
  }
  // After a failed folder flush the temporary name is already gone, and this call simply finds
  // nothing.
  if (failed.failed()) DeleteFileW(WidePath(from).c_str());
  return failed;
}

// The folder is flushed after the deletion so that the record does not come back after a crash.
// Neither result is reported.
void JournalFolders::RemoveRecord(const std::string& name) {
  DeleteFileW(WidePath(JoinPath(m_place, name)).c_str());
  SyncFolder(m_place);
}

// On false, missing tells the two cases apart: true means there is no record and why is left
// alone, false means why holds the reason.
bool JournalFolders::ReadRecord(const std::string& name, std::string* text, std::string* why, bool* missing) const {
  const std::string path = JoinPath(m_place, name);
  *missing = false;
  const FileStatus st = StatusOf(path, false);
  if (!st.exists()) {
    *missing = st.error.code == std::errc::no_such_file_or_directory || !st.error.failed();
    if (!*missing) *why = st.error.reason();
    return false;
  }
  // The size is checked before the buffer is made, so an oversized file costs no memory. A link or
  // folder is refused here too.
  if (!st.regular() || static_cast<size_t>(st.size) > kMaxJournalBytes) {
    *why = "it is no record";
    return false;
  }
  // Full sharing lets others write, rename or delete the file meanwhile. Should a link have taken
  // the name since the status was read, the link itself is opened, not its target.
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = LastWinError().message();
    return false;
  }
  text->assign(static_cast<size_t>(st.size), '\0');
  DWORD got = 0;
  // An empty file gives true with empty text and no read. Otherwise the whole size must arrive:
  // 300 bytes expected and 200 read is a failure.
  const bool read = text->empty() || (ReadFile(h, &(*text)[0], static_cast<DWORD>(text->size()), &got, nullptr) &&
                                      got == text->size());
  CloseHandle(h);
  if (!read) *why = "it cannot be read";
  return read;
}

}  // namespace vamor::fileio
