#include "fileio/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "fileio/files.h"
#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

constexpr size_t kMaxRecordBytes = kMaxJournalBytes;

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

bool Exists(int dirFd, const std::string& name) {
  struct stat st;
  return dirFd >= 0 && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The folders one replacement works in, opened below the place without
// following a link.
struct Folders {
  std::string place;
  int placeFd = -1;
  Descriptor staging;
  Descriptor aside;
  const Journal* journal = nullptr;

  std::string PathOf(int fd, const std::string& name) const {
    if (fd == staging.fd) return JoinPath(JoinPath(place, journal->staging), name);
    if (fd == aside.fd) return JoinPath(JoinPath(place, journal->aside), name);
    return JoinPath(place, name);
  }

  // The file synced, then renamed without replacing anything; the
  // folders are synced by the caller after the last.
  FileError Move(int fromFd, int toFd, const std::string& name) const {
    const int fd = openat(fromFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      const bool synced = !regular || fsync(fd) == 0;
      const std::error_code e = LastError();
      close(fd);
      if (!synced) return {"sync", PathOf(fromFd, name), e};
    }
    if (renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // A file system without the no-replace rename.
      if (Exists(toFd, name)) return {"move", PathOf(fromFd, name), std::make_error_code(std::errc::file_exists)};
      if (renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0) return {};
    }
    return {"move", PathOf(fromFd, name), LastError()};
  }

  FileError SyncAll() const {
    for (const int fd : {placeFd, staging.fd, aside.fd}) {
      if (fd >= 0 && fsync(fd) != 0) return {"sync the folder", PathOf(fd, ""), LastError()};
    }
    return {};
  }

  // Whether every new file is still to be had (in staging or in place)
  // and every move can be made; why not, when not.
  bool CanGoForward(std::string* why) const {
    for (const JournalEntry& e : journal->entries) {
      const bool s = e.fresh && Exists(staging.fd, e.name);
      const bool f = Exists(placeFd, e.name);
      if (e.fresh && !s && !f) {
        *why = "the new '" + e.name + "' is neither in staging nor in place";
        return false;
      }
      if (s && f && (!e.old || Exists(aside.fd, e.name))) {
        *why = "'" + e.name + "' is in the way of the new one";
        return false;
      }
    }
    return true;
  }

  FileError Forward(size_t* moves) const {
    for (const JournalEntry& e : journal->entries) {
      const bool s = e.fresh && Exists(staging.fd, e.name);
      if (e.old && (s || !e.fresh) && Exists(placeFd, e.name)) {
        if (FileError moved = Move(placeFd, aside.fd, e.name); moved.failed()) return moved;
        TestKillPoint("move", ++*moves);
      }
      if (s) {
        if (FileError moved = Move(staging.fd, placeFd, e.name); moved.failed()) return moved;
        TestKillPoint("move", ++*moves);
      }
    }
    return SyncAll();
  }

  // The old files back from aside, the new ones that took their place (or
  // a name that was free) back into staging; an old file never moved aside
  // stays where it is.
  FileError Back() const {
    FileError first;
    for (auto it = journal->entries.rbegin(); it != journal->entries.rend(); ++it) {
      const JournalEntry& e = *it;
      const bool s = e.fresh && Exists(staging.fd, e.name);
      const bool a = e.old && Exists(aside.fd, e.name);
      if (e.fresh && !s && Exists(placeFd, e.name) && (a || !e.old) && staging.fd >= 0) {
        if (FileError moved = Move(placeFd, staging.fd, e.name); moved.failed() && !first.failed()) first = moved;
      }
      if (a && !Exists(placeFd, e.name)) {
        if (FileError moved = Move(aside.fd, placeFd, e.name); moved.failed() && !first.failed()) first = moved;
      }
    }
    if (first.failed()) return first;
    return SyncAll();
  }

  // Both folders emptied and removed.
  void RemoveFolders() {
    std::string ignored;
    staging.Close();
    aside.Close();
    if (Exists(placeFd, journal->aside)) RemoveFolderOfFiles(placeFd, journal->aside, &ignored);
    if (Exists(placeFd, journal->staging)) RemoveFolderOfFiles(placeFd, journal->staging, &ignored);
  }
};

int OpenFolderIn(int dirFd, const std::string& name) {
  return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The record removed, its folder synced.
void RemoveRecord(int placeFd, const std::string& journalName) {
  unlinkat(placeFd, journalName.c_str(), 0);
  fsync(placeFd);
}

}  // namespace

Replacement::~Replacement() {
  if (m_placeFd >= 0) close(m_placeFd);
}

FileError Replacement::Begin(const std::string& place, const std::string& journalName, Journal journal) {
  m_place = place.empty() ? "." : place;
  m_journalName = journalName;
  m_journal = std::move(journal);
  m_placeFd = open(m_place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_placeFd < 0) return {"open", m_place, LastError()};
  // The folder of the old files, named with the run's tag.
  std::string aside = JoinPath(m_place, ".vamor-old-" + TagOf(m_journal.run) + "-XXXXXX");
  if (!mkdtemp(&aside[0])) return {"create", aside, LastError()};
  m_journal.aside = BaseName(aside);
  // Written beside its place under a tagged name, synced, then renamed.
  const std::string temporary =
      JoinPath(m_place, journalName + ".vamor-" + TagOf(m_journal.run) + "-" + m_journal.aside.substr(m_journal.aside.size() - 6));
  const std::string text = FormatJournal(m_journal);
  const int fd = openat(m_placeFd, BaseName(temporary).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const FileError failed{"create", temporary, LastError()};
    unlinkat(m_placeFd, m_journal.aside.c_str(), AT_REMOVEDIR);
    return failed;
  }
  std::error_code written = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!written && fsync(fd) != 0) written = LastError();
  if (close(fd) != 0 && !written) written = LastError();
  FileError failed;
  if (written) {
    failed = {"write", temporary, written};
  } else if (renameat2(m_placeFd, BaseName(temporary).c_str(), m_placeFd, journalName.c_str(), RENAME_NOREPLACE) != 0) {
    failed = {"create", JoinPath(m_place, journalName), errno == EEXIST ? std::make_error_code(std::errc::file_exists) : LastError()};
  } else if (fsync(m_placeFd) != 0) {
    failed = {"sync the folder", m_place, LastError()};
    RemoveRecord(m_placeFd, journalName);
  }
  if (failed.failed()) {
    unlinkat(m_placeFd, BaseName(temporary).c_str(), 0);
    unlinkat(m_placeFd, m_journal.aside.c_str(), AT_REMOVEDIR);
    return failed;
  }
  TestKillPoint("journaled");
  return {};
}

FileError Replacement::Apply() {
  Folders folders;
  folders.place = m_place;
  folders.placeFd = m_placeFd;
  folders.journal = &m_journal;
  folders.staging.fd = OpenFolderIn(m_placeFd, m_journal.staging);
  folders.aside.fd = OpenFolderIn(m_placeFd, m_journal.aside);
  if (folders.staging.fd < 0 || folders.aside.fd < 0) {
    const FileError failed{"open", JoinPath(m_place, folders.staging.fd < 0 ? m_journal.staging : m_journal.aside),
                           LastError()};
    RemoveRecord(m_placeFd, m_journalName);
    return failed;
  }
  size_t moves = 0;
  FileError failed = folders.Forward(&moves);
  if (!failed.failed()) {
    TestKillPoint("moved");
    return {};
  }
  // Undone: the record goes only once everything is back.
  if (!folders.Back().failed()) RemoveRecord(m_placeFd, m_journalName);
  return failed;
}

void Replacement::Finish() {
  RemoveRecord(m_placeFd, m_journalName);
  TestKillPoint("unjournaled");
  Folders folders;
  folders.place = m_place;
  folders.placeFd = m_placeFd;
  folders.journal = &m_journal;
  folders.RemoveFolders();
}

Recovery RecoverPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Recovery r;
  const std::string dir = place.empty() ? "." : place;
  r.path = JoinPath(dir, journalName);
  const Descriptor placeFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (placeFd.fd < 0) return r;
  const Descriptor fd(openat(placeFd.fd, journalName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return r;
    r.kind = Recovery::kDamaged;
    r.why = std::strerror(errno);
    return r;
  }
  struct stat st;
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxRecordBytes) {
    r.kind = Recovery::kDamaged;
    r.why = "it is no record";
    return r;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (pread(fd.fd, &text[0], text.size(), 0) != static_cast<ssize_t>(text.size())) {
    r.kind = Recovery::kDamaged;
    r.why = "it cannot be read";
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
  folders.placeFd = placeFd.fd;
  folders.journal = &r.journal;
  folders.staging.fd = OpenFolderIn(placeFd.fd, r.journal.staging);
  folders.aside.fd = OpenFolderIn(placeFd.fd, r.journal.aside);
  if (folders.aside.fd < 0 && errno == ENOENT && mkdirat(placeFd.fd, r.journal.aside.c_str(), 0700) == 0) {
    folders.aside.fd = OpenFolderIn(placeFd.fd, r.journal.aside);
  }
  std::string cannot;
  size_t moves = 0;
  FileError failed;
  if (folders.aside.fd >= 0 && folders.CanGoForward(&cannot)) {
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
  RemoveRecord(placeFd.fd, journalName);
  folders.RemoveFolders();
  fsync(placeFd.fd);
  return r;
}

Tidying TidyPlace(const std::string& place, const std::string& journalName, const std::string& namePrefix) {
  Tidying t;
  t.recovery = RecoverPlace(place, journalName, namePrefix);
  if (t.recovery.kind == Recovery::kDamaged || t.recovery.kind == Recovery::kFailed) return t;
  // The folders every other record here still names are spared; while one
  // cannot be read, nothing is swept.
  const std::string dir = place.empty() ? "." : place;
  std::set<std::string> spare;
  std::vector<std::string> names;
  if (ListNames(dir, &names).failed()) return t;
  for (const std::string& name : names) {
    if (name.size() < 9 || name[0] != '.' || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
    std::string text;
    struct stat st;
    const std::string path = JoinPath(dir, name);
    if (lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxRecordBytes) return t;
    text.resize(static_cast<size_t>(st.st_size));
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Journal other;
    std::string why;
    if (fd.fd < 0 || pread(fd.fd, &text[0], text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        !ParseJournal(text, &other, &why)) {
      return t;
    }
    spare.insert(other.staging);
    spare.insert(other.aside);
  }
  t.sweep = SweepLeftovers(dir, spare);
  return t;
}

}  // namespace vamor::fileio
