// The folders of an intent record on POSIX: the place and its two folders
// held by descriptors opened without following a link, every rename
// relative to them (renameat2 with RENAME_NOREPLACE, so no name is ever
// replaced), each file fsynced before its rename and the folders after.
// The moves themselves are journal_moves.cpp's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "fileio/journal_folders.h"
#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

// A descriptor of -1 answers false, so Has treats a folder that could not be opened as one that
// holds nothing. A link counts as present itself, even when its target is gone; any failed lookup
// reads as absent.
bool Exists(int dirFd, const std::string& name) {
  struct stat st;
  return dirFd >= 0 && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// O_NOFOLLOW with O_DIRECTORY makes a link under the recorded name fail to open, so moves can't be
// led out of the place.
int OpenFolderIn(int dirFd, const std::string& name) {
  return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

JournalFolders::~JournalFolders() {
  CloseFolders();
  Close(&m_placeFd);
}

void JournalFolders::CloseFolders() {
  Close(&m_stagingFd);
  Close(&m_asideFd);
}

int JournalFolders::FdOf(JournalFolder folder) const {
  switch (folder) {
    case JournalFolder::kStaging: return m_stagingFd;
    case JournalFolder::kAside: return m_asideFd;
    case JournalFolder::kPlace: break;
  }
  return m_placeFd;
}

FileError JournalFolders::OpenPlace(const std::string& place) {
  m_place = place.empty() ? "." : place;
  Close(&m_placeFd);
  // Unlike the two folders inside it, the place may itself be reached through a link: O_NOFOLLOW
  // is absent here.
  m_placeFd = open(m_place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_placeFd < 0) return {"open", m_place, LastError()};
  return {};
}

FileError JournalFolders::OpenFolders(const Journal& journal, bool makeAside) {
  CloseFolders();
  m_staging = journal.staging;
  m_aside = journal.aside;
  m_stagingFd = OpenFolderIn(m_placeFd, m_staging);
  // Kept now because the calls below overwrite errno. A missing staging folder doesn't end the
  // function early: RecoverPlace ignores the result and can still undo with the aside folder
  // alone.
  const std::error_code stagingError = m_stagingFd < 0 ? LastError() : std::error_code();
  m_asideFd = OpenFolderIn(m_placeFd, m_aside);
  // The errno tested is that of the openat just above, so nothing may come between them. Only a
  // missing folder is made; a link or a file under that name stays an error.
  if (m_asideFd < 0 && errno == ENOENT && makeAside && mkdirat(m_placeFd, m_aside.c_str(), 0700) == 0) {
    m_asideFd = OpenFolderIn(m_placeFd, m_aside);
  }
  if (m_stagingFd < 0) return {"open", JoinPath(m_place, m_staging), stagingError};
  if (m_asideFd < 0) return {"open", JoinPath(m_place, m_aside), LastError()};
  return {};
}

bool JournalFolders::Opened(JournalFolder folder) const { return FdOf(folder) >= 0; }

bool JournalFolders::Has(JournalFolder folder, const std::string& name) const { return Exists(FdOf(folder), name); }

FileError JournalFolders::Move(JournalFolder from, JournalFolder to, const std::string& name) const {
  const int fromFd = FdOf(from);
  const int toFd = FdOf(to);
  // O_NONBLOCK keeps a FIFO of that name from blocking the open. A link fails to open here and is
  // renamed as itself.
  const int fd = openat(fromFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Anything but a regular file counts as synced. The error is read before close, which may
    // change errno.
    const bool synced = !regular || fsync(fd) == 0;
    const std::error_code e = LastError();
    close(fd);
    if (!synced) return {"sync", PathOf(from, name), e};
  }
  if (renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // A file system without the no-replace rename.
    if (Exists(toFd, name)) return {"move", PathOf(from, name), std::make_error_code(std::errc::file_exists)};
    // A plain renameat replaces an existing file silently, hence the look at the target name
    // first.
    if (renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0) return {};
  }
  return {"move", PathOf(from, name), LastError()};
}

FileError JournalFolders::SyncAll() const {
  for (const JournalFolder folder : {JournalFolder::kPlace, JournalFolder::kStaging, JournalFolder::kAside}) {
    const int fd = FdOf(folder);
    // Folders that aren't open are skipped, as when Back runs without a staging folder.
    if (fd >= 0 && fsync(fd) != 0) return {"sync the folder", PathOf(folder, ""), LastError()};
  }
  return {};
}

void JournalFolders::SyncPlace() const { fsync(m_placeFd); }

void JournalFolders::RemoveFolders(const Journal& journal) {
  std::string ignored;
  CloseFolders();
  // Failures are dropped: both callers have removed the record by then, so what remains is only
  // leftovers.
  if (Exists(m_placeFd, journal.aside)) RemoveFolderOfFiles(m_placeFd, journal.aside, &ignored);
  if (Exists(m_placeFd, journal.staging)) RemoveFolderOfFiles(m_placeFd, journal.staging, &ignored);
}

FileError JournalFolders::MakeAside(const RunId& run, std::string* name) {
  std::string aside = JoinPath(m_place, ".vamor-old-" + TagOf(run) + "-XXXXXX");
  // mkdtemp rewrites the six X in the string itself, so the name is taken from it afterwards.
  // Begin reuses those last six characters in the record's temporary name.
  if (!mkdtemp(&aside[0])) return {"create", aside, LastError()};
  *name = BaseName(aside);
  return {};
}

// AT_REMOVEDIR fails on a folder that still holds something, so no file is lost here.
void JournalFolders::RemoveEmptyFolder(const std::string& name) { unlinkat(m_placeFd, name.c_str(), AT_REMOVEDIR); }

FileError JournalFolders::WriteRecord(const std::string& temporary, const std::string& name, const std::string& text) {
  const int fd = openat(m_placeFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return {"create", JoinPath(m_place, temporary), LastError()};
  std::error_code written = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Synced before the rename, so the final name never leads to a half-written record after a
  // crash. The first error is the one kept.
  if (!written && fsync(fd) != 0) written = LastError();
  if (close(fd) != 0 && !written) written = LastError();
  FileError failed;
  if (written) {
    failed = {"write", JoinPath(m_place, temporary), written};
  } else if (renameat2(m_placeFd, temporary.c_str(), m_placeFd, name.c_str(), RENAME_NOREPLACE) != 0) {
    failed = {"create", JoinPath(m_place, name), errno == EEXIST ? std::make_error_code(std::errc::file_exists) : LastError()};
  } else if (fsync(m_placeFd) != 0) {
    failed = {"sync the folder", m_place, LastError()};
    // The rename has already happened here, so the record is removed under its final name; the
    // unlink below then finds no temporary, which does no harm.
    RemoveRecord(name);
  }
  if (failed.failed()) unlinkat(m_placeFd, temporary.c_str(), 0);
  return failed;
}

void JournalFolders::RemoveRecord(const std::string& name) {
  unlinkat(m_placeFd, name.c_str(), 0);
  // Without this sync a crash could bring the removed record back, and a later run would act on
  // it.
  fsync(m_placeFd);
}

bool JournalFolders::ReadRecord(const std::string& name, std::string* text, std::string* why, bool* missing) const {
  *missing = false;
  const int fd = openat(m_placeFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  // The size is checked before any memory is taken for the text.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxJournalBytes;
  if (!ok) {
    *why = "it is no record";
  } else {
    text->assign(static_cast<size_t>(st.st_size), '\0');
    // A short read counts as a failure. An empty file passes here and is left to ParseJournal.
    ok = text->empty() || pread(fd, &(*text)[0], text->size(), 0) == static_cast<ssize_t>(text->size());
    if (!ok) *why = "it cannot be read";
  }
  close(fd);
  return ok;
}

}  // namespace vamor::fileio
