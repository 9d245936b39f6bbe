// What one run makes, on Windows. The console's interrupts (Ctrl+C,
// Ctrl+Break, the window closed, a logoff or shutdown) come on a thread of
// their own (SetConsoleCtrlHandler): it waits for files being moved into
// place, removes whatever is still registered, says in one line whether the
// run's new state was in place, and ends the run with status 130, as SIGINT
// ends it on POSIX. The set's lock is a LockFileEx range of its lock file.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio/files.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"
#include "fileio/scratch_system.h"
#include "fileio/staging.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {
namespace {

using platform::WidePath;

enum SlotKind : int { kFree = 0, kFolder, kFile, kLock };

struct Slot {
  SlotKind kind = kFree;
  std::wstring path;
  HANDLE lock = INVALID_HANDLE_VALUE;  // kLock: the handle the lock is held on
};
constexpr int kSlots = 8;

// The process's registry of what an interrupt removes, and the one lock
// that holds an interrupt off (the moves into place take it too). The
// interrupt's thread takes it and never lets go: it ends the process.
struct Registry {
  CRITICAL_SECTION guard;
  Slot slots[kSlots];
  bool inPlace = false;
  std::string inPlaceText;
  Registry() { InitializeCriticalSection(&guard); }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

struct Guarded {
  Guarded() { EnterCriticalSection(&TheRegistry().guard); }
  ~Guarded() { LeaveCriticalSection(&TheRegistry().guard); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
};

int Register(SlotKind kind, const std::string& path, HANDLE lock = INVALID_HANDLE_VALUE) {
  const Guarded held;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = TheRegistry().slots[i];
    if (s.kind != kFree) continue;
    s.kind = kind;
    s.path = WidePath(path);
    s.lock = lock;
    return i;
  }
  return -1;
}

void Unregister(int* slot) {
  if (*slot >= 0) {
    const Guarded held;
    TheRegistry().slots[*slot].kind = kFree;
  }
  *slot = -1;
}

// Removes a file, read-only or not.
void Delete(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(path.c_str());
  }
}

void RemoveFilesIn(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    const std::wstring path = dir + L"\\" + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryW(path.c_str());  // a junction goes as itself
    } else {
      Delete(path);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// The lock range: far past the pid written at the start, which readers
// read while a writer holds the lock.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool LockRange(HANDLE h, bool exclusive, bool wait) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

void UnlockRange(HANDLE h) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(h, 0, 1, 0, &at);
}

// Closes the lock's handle; its file goes when no other run holds it.
void LetGo(HANDLE h, const std::wstring& path) {
  UnlockRange(h);
  if (LockRange(h, true, false)) {
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    UnlockRange(h);
  }
  CloseHandle(h);
  (void)path;
}

void RemoveSlot(Slot& s) {
  switch (s.kind) {
    case kFolder:
      RemoveFilesIn(s.path);
      RemoveDirectoryW(s.path.c_str());
      break;
    case kFile: Delete(s.path); break;
    case kLock: LetGo(s.lock, s.path); break;
    default: break;
  }
  s.kind = kFree;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  Registry& r = TheRegistry();
  // Waits for a move into place; never let go.
  EnterCriticalSection(&r.guard);
  // Windows removes no file that is open: the files the run has open (a
  // volume being written, a file being restored) are closed first. The run
  // waits meanwhile for the registry, should it come to remove its own.
  // The run's other threads go on until the process ends and may open a
  // file meanwhile (the next volume): the removal is tried again until
  // nothing of the run is left, for a while.
  platform::SilenceStandardStreams();
  for (int attempt = 0; attempt < 40; ++attempt) {
    _fcloseall();
    for (int fd = 3; fd < 2048; ++fd) _close(fd);
    bool left = false;
    for (Slot& s : r.slots) {
      if (s.kind == kFolder || s.kind == kFile) {
        const SlotKind kind = s.kind;
        RemoveSlot(s);
        if (GetFileAttributesW(s.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
          s.kind = kind;
          left = true;
        }
      }
    }
    if (!left) break;
    Sleep(25);
  }
  // The lock last: nothing of this run is left for another to find.
  for (Slot& s : r.slots) {
    if (s.kind == kLock) RemoveSlot(s);
  }
  if (r.inPlace) {
    platform::SayOnStandardError(("\nvamor: interrupted once " + r.inPlaceText + " was in place; it stays\n").c_str());
  } else {
    platform::SayOnStandardError("\nvamor: interrupted; what this run made is removed\n");
  }
  ExitProcess(130);
}

// Six letters and digits for a name of this run's own.
std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
               reinterpret_cast<uintptr_t>(&now);
  std::string out;
  for (int i = 0; i < 6; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += kLetters[x % 36];
  }
  return out;
}

}  // namespace

void InstallSignalHandlers() {
  TheRegistry();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalsHeld::SignalsHeld() { EnterCriticalSection(&TheRegistry().guard); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&TheRegistry().guard); }

void NoteInPlace(const std::string& what) {
  const Guarded held;
  TheRegistry().inPlaceText = what;
  TheRegistry().inPlace = true;
}

namespace {

long HolderOf(HANDLE h) {
  char text[32] = {};
  OVERLAPPED at = {};
  DWORD got = 0;
  if (!ReadFile(h, text, sizeof text - 1, &got, &at) || got == 0) return 0;
  text[got] = '\0';
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? pid : 0;
}

bool SameFile(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION held;
  BY_HANDLE_FILE_INFORMATION named;
  const HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = GetFileInformationByHandle(h, &held) && GetFileInformationByHandle(other, &named) &&
                    held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(other);
  return same;
}

}  // namespace

LockOutcome SetLock::Take(const std::string& base, LockMode mode, bool wait, const std::function<void(long)>& onWait) {
  Release();
  const std::string path = LockPathFor(base);
  const std::wstring wide = WidePath(path);
  const bool exclusive = mode == LockMode::kExclusive;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (;;) {
    bool writable = true;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShare, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      writable = false;
      h = CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                      nullptr);
      if (h == INVALID_HANDLE_VALUE) return {};
    }
    if (!LockRange(h, exclusive, false)) {
      if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(h);
        return {};
      }
      LockOutcome busy;
      busy.kind = LockOutcome::kBusy;
      busy.holder = HolderOf(h);
      busy.writer = !exclusive || !LockRange(h, false, false);
      if (exclusive && busy.writer == false) UnlockRange(h);
      if (exclusive || !wait) {
        CloseHandle(h);
        return busy;
      }
      if (onWait) onWait(busy.holder);
      if (!LockRange(h, false, true)) {
        CloseHandle(h);
        return {};
      }
    }
    if (!SameFile(h, wide)) {
      CloseHandle(h);
      continue;
    }
    if (writable && exclusive) {
      char text[32];
      const int size = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
      DWORD written = 0;
      SetFilePointer(h, 0, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
      WriteFile(h, text, static_cast<DWORD>(size), &written, nullptr);
    }
    m_path = path;
    m_handle = h;
    m_slot = Register(kLock, m_path, h);
    LockOutcome mine;
    mine.kind = LockOutcome::kHeld;
    return mine;
  }
}

void SetLock::Release() {
  if (m_handle == nullptr) return;
  const Guarded held;
  Unregister(&m_slot);
  LetGo(static_cast<HANDLE>(m_handle), WidePath(m_path));
  m_handle = nullptr;
  m_path.clear();
}

int RegisterScratch(bool folder, const std::string& path) { return Register(folder ? kFolder : kFile, path); }

void UnregisterScratch(int* slot) { Unregister(slot); }

bool MakeTaggedFolder(const std::string& stem, std::string* path, FileError* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string made = stem + RandomSuffix();
    if (CreateDirectoryW(WidePath(made).c_str(), nullptr)) {
      *path = made;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = {"create", made, LastWinError()};
      return false;
    }
  }
  *error = {"create", stem, std::make_error_code(std::errc::file_exists)};
  return false;
}

bool MakeTaggedFile(const std::string& stem, std::string* path, FileError* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string made = stem + RandomSuffix();
    const HANDLE h =
        CreateFileW(WidePath(made).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      *path = made;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      *error = {"create", made, LastWinError()};
      return false;
    }
  }
  *error = {"create", stem, std::make_error_code(std::errc::file_exists)};
  return false;
}

FileError RenameFolder(const std::string& from, const std::string& to) {
  if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return {"move", from, LastWinError()};
  }
  return {};
}

void RemoveFolderNow(const std::string& path) {
  const std::wstring wide = WidePath(path);
  RemoveFilesIn(wide);
  RemoveDirectoryW(wide.c_str());
}

void RemoveFileNow(const std::string& path) { Delete(WidePath(path)); }

}  // namespace vamor::fileio
