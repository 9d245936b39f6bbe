#include "fileio/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace vamor::fileio {
namespace {

enum SlotKind : int { kFree = 0, kFolder, kFile };

// Fixed storage, so that the handler reads it without allocating.
struct Slot {
  volatile sig_atomic_t kind = kFree;
  char path[4096] = {};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Registers path; -1 when every slot is taken or the path is too long (it
// is then removed only on a normal exit).
int Register(SlotKind kind, const std::string& path) {
  if (path.size() >= sizeof g_slots[0].path) return -1;
  const sigset_t set = HandledSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  int found = -1;
  for (int i = 0; i < kSlots && found < 0; ++i) {
    if (g_slots[i].kind != kFree) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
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
      RemoveFilesIn(s.path);
      rmdir(s.path);
      break;
    case kFile: unlink(s.path); break;
    default: break;
  }
}

void OnSignal(int signal) {
  for (Slot& s : g_slots) {
    RemoveSlot(s);
    s.kind = kFree;
  }
  static const char kNote[] = "\nvamor: interrupted; what this run made is removed\n";
  ssize_t ignored = write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)ignored;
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
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

SignalsHeld::~SignalsHeld() {
  const sigset_t set = HandledSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

ScratchFolder::~ScratchFolder() { Remove(); }

bool ScratchFolder::Create(const std::string& parent, const std::string& prefix) {
  std::string path = (parent.empty() ? "." : parent) + "/" + prefix + "XXXXXX";
  if (!mkdtemp(&path[0])) {
    m_error = {"create", path, LastError()};
    return false;
  }
  m_path = path;
  m_slot = Register(kFolder, m_path);
  return true;
}

void ScratchFolder::Keep() {
  Unregister(&m_slot);
  m_path.clear();
}

void ScratchFolder::Remove() {
  if (m_path.empty()) return;
  RemoveFilesIn(m_path.c_str());
  rmdir(m_path.c_str());
  Keep();
}

ScratchFile::~ScratchFile() {
  if (!m_path.empty()) unlink(m_path.c_str());
  Unregister(&m_slot);
}

bool ScratchFile::Create(const std::string& dir, const std::string& name) {
  std::string path = (dir.empty() ? "." : dir) + "/." + name + ".vamor-XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) {
    m_error = {"create", path, LastError()};
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  m_path = path;
  m_slot = Register(kFile, m_path);
  return true;
}

void ScratchFile::Keep() {
  Unregister(&m_slot);
  m_path.clear();
}

}  // namespace vamor::fileio
