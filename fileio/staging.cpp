#include "fileio/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"
#include "fileio/scratch_system.h"

namespace vamor::fileio {
namespace {

enum SlotKind : int { kFree = 0, kFolder, kFile, kLock };

// Fixed storage, so that the handler reads it without allocating.
struct Slot {
  volatile sig_atomic_t kind = kFree;
  volatile sig_atomic_t fd = -1;  // kLock: the descriptor the lock is held on
  char path[4096] = {};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];

// What is in place once the run's moves are done (NoteInPlace).
volatile sig_atomic_t g_inPlace = 0;
char g_inPlaceText[4096] = {};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Registers path; -1 when every slot is taken or the path is too long (it
// is then removed only on a normal exit).
int Register(SlotKind kind, const std::string& path, int fd = -1) {
  if (path.size() >= sizeof g_slots[0].path) return -1;
  const sigset_t set = HandledSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  int found = -1;
  for (int i = 0; i < kSlots && found < 0; ++i) {
    if (g_slots[i].kind != kFree) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].fd = fd;
    g_slots[i].kind = kind;
    found = i;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return found;
}

void Unregister(int* slot) {
  if (*slot >= 0) g_slots[*slot].kind = kFree;
  *slot = -1;
}

// Removes the files of a folder, with only calls that are safe in a signal
// handler: the directory is read with getdents64, not readdir.
void RemoveFilesIn(const char* dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bool removed = false;
    for (long at = 0; at < got;) {
      struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(buffer + at);
      at += e->reclen;
      if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
      if (unlinkat(fd, e->name, 0) == 0) removed = true;
    }
    // Removing entries while reading may shift the rest: read again from the start.
    if (removed) lseek(fd, 0, SEEK_SET);
  }
  close(fd);
}

void RemoveSlot(const Slot& s) {
  switch (s.kind) {
    case kFolder:
      // A restore's writer threads may still add a file or two (they take
      // no signals): emptied again until the folder goes.
      for (int tries = 0; tries < 1000; ++tries) {
        RemoveFilesIn(s.path);
        if (rmdir(s.path) == 0 || errno != ENOTEMPTY) break;
      }
      break;
    case kFile: unlink(s.path); break;
    // The lock file goes only when no other run holds it (or waits on it:
    // such a run finds the file gone once it has the lock, and makes a new one).
    case kLock:
      if (flock(s.fd, LOCK_EX | LOCK_NB) == 0) unlink(s.path);
      close(s.fd);
      break;
    default: break;
  }
}

void Say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void OnSignal(int signal) {
  // The lock last: nothing of this run is left for another to find.
  for (int pass = 0; pass < 2; ++pass) {
    for (Slot& s : g_slots) {
      if ((s.kind == kLock) != (pass == 1)) continue;
      RemoveSlot(s);
      s.kind = kFree;
    }
  }
  if (g_inPlace) {
    Say("\nvamor: interrupted once ");
    Say(g_inPlaceText);
    Say(" was in place; it stays\n");
  } else {
    Say("\nvamor: interrupted; what this run made is removed\n");
  }
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_mask = HandledSignals();
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = HandledSignals();
  sigprocmask(SIG_BLOCK, &set, &m_before);
}

// Back to the mask before, so that a hold within a hold ends with the outer one.
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }

void NoteInPlace(const std::string& what) {
  const sigset_t set = HandledSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  const size_t size = std::min(what.size(), sizeof g_inPlaceText - 1);
  std::memcpy(g_inPlaceText, what.data(), size);
  g_inPlaceText[size] = '\0';
  g_inPlace = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

namespace {

// The pid a holder wrote into the lock file; 0 when none can be read.
long HolderOf(int fd) {
  char text[32] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? pid : 0;
}

int LockRetrying(int fd, int operation) {
  int result;
  while ((result = flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

LockOutcome SetLock::Take(const std::string& base, LockMode mode, bool wait, const std::function<void(long)>& onWait) {
  Release();
  const std::string path = LockPathFor(base);
  const int operation = mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    bool writable = true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A folder this run cannot write in: a lock file another made still counts.
      writable = false;
      fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return {};
    }
    if (LockRetrying(fd, operation | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        close(fd);
        return {};
      }
      LockOutcome busy;
      busy.kind = LockOutcome::kBusy;
      busy.holder = HolderOf(fd);
      // A shared lock refused means a writer; an exclusive one, a writer
      // when not even a shared lock can be had.
      busy.writer = mode == LockMode::kShared || LockRetrying(fd, LOCK_SH | LOCK_NB) != 0;
      if (!wait) {
        close(fd);
        return busy;
      }
      if (onWait) onWait(busy.holder);
      if (LockRetrying(fd, operation) != 0) {
        close(fd);
        return {};
      }
    }
    // The lock is on the file that is at path still, not on one that its
    // last holder removed meanwhile.
    struct stat locked;
    struct stat named;
    if (fstat(fd, &locked) != 0 || lstat(path.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    if (writable) {
      char text[32];
      const int size = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
      if (ftruncate(fd, 0) == 0) {
        ssize_t ignored = pwrite(fd, text, static_cast<size_t>(size), 0);
        (void)ignored;
      }
    }
    m_path = path;
    m_fd = fd;
    m_slot = Register(kLock, m_path, fd);
    LockOutcome mine;
    mine.kind = LockOutcome::kHeld;
    return mine;
  }
}

void SetLock::Release() {
  if (m_fd < 0) return;
  const sigset_t set = HandledSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  Unregister(&m_slot);
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) unlink(m_path.c_str());
  close(m_fd);
  m_fd = -1;
  m_path.clear();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

int RegisterScratch(bool folder, const std::string& path) { return Register(folder ? kFolder : kFile, path); }

void UnregisterScratch(int* slot) { Unregister(slot); }

bool MakeTaggedFolder(const std::string& stem, std::string* path, FileError* error) {
  std::string made = stem + "XXXXXX";
  if (!mkdtemp(&made[0])) {
    *error = {"create", made, LastError()};
    return false;
  }
  *path = made;
  return true;
}

bool MakeTaggedFile(const std::string& stem, std::string* path, FileError* error) {
  std::string made = stem + "XXXXXX";
  const int fd = mkstemp(&made[0]);
  if (fd < 0) {
    *error = {"create", made, LastError()};
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  *path = made;
  return true;
}

FileError RenameFolder(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return {"move", from, LastError()};
  return {};
}

void RemoveFolderNow(const std::string& path) {
  RemoveFilesIn(path.c_str());
  rmdir(path.c_str());
}

void RemoveFileNow(const std::string& path) { unlink(path.c_str()); }

}  // namespace vamor::fileio
