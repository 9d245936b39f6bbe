// What one run of vamor makes and must not leave behind: its temporary
// folder, the staging folder of a backup or restore, a temporary file beside
// a target, the part-written file of an extraction, the lock file beside a
// set. Each is removed when its owner goes out of scope unless it was kept
// (moved into place); on SIGINT, SIGTERM or SIGHUP the handler removes
// whatever is still registered, says in one line whether the run's new
// state was already in place, and vamor ends with the signal (status 128 +
// its number in a shell).
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "fileio/file_error.h"

namespace vamor::fileio {

// Installs the handlers for the three signals; once, at start.
void InstallSignalHandlers();

// Holds the three signals while files move into place, so that an interrupt
// finds either the old files or the new ones; a signal that arrived meanwhile
// is handled when this ends (when the outermost of nested holds ends).
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t m_before;  // the signals held when this began
#endif
};

// From now on an interrupt finds what (for example "the new set at 'B'")
// in place: the handler says so instead of "what this run made is
// removed". Called while the signals are held, once the last move is done.
void NoteInPlace(const std::string& what);

// A lock on a set, held by one run: exclusive for a run that writes the
// set, shared for one that reads it. It lies in the hidden file .NAME.lock
// beside the set (the volume files are never opened for it), created on
// demand; the run that holds it exclusively writes its pid there, which is
// what a refused run names. The file is removed when the last run that
// holds it lets go (an interrupt included).
enum class LockMode { kShared, kExclusive };
struct LockOutcome {
  enum Kind {
    kHeld,      // the lock is this run's
    kBusy,      // another run holds it (and the lock was not waited for)
    kUnlocked,  // no lock file can be had (a read-only folder, say): the run goes on without
  } kind = kUnlocked;
  long holder = 0;      // with kBusy: the pid in the lock file (0: none readable)
  bool writer = false;  // with kBusy: the other run writes the set
};
// The lock file of the set at base: DIR/.NAME.lock.
std::string LockPathFor(const std::string& base);

class SetLock {
 public:
  SetLock() = default;
  ~SetLock() { Release(); }
  SetLock(const SetLock&) = delete;
  SetLock& operator=(const SetLock&) = delete;

  // Takes the lock on the set at base, waiting for the runs that hold it
  // when wait (onWait, when given, is told the holder's pid first), else
  // coming back kBusy.
  LockOutcome Take(const std::string& base, LockMode mode, bool wait, const std::function<void(long)>& onWait = {});
  // Lets go; the lock file goes with the last holder.
  void Release();

 private:
  std::string m_path;
#ifdef _WIN32
  void* m_handle = nullptr;  // the lock file's HANDLE
#else
  int m_fd = -1;
#endif
  int m_slot = -1;
};

// A folder of files (no subfolders) made by this run, removed with its
// files unless Keep() was called.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes parent/prefixTAG-XXXXXX (TAG: this run's, leftovers.h). False when it cannot, with error() saying why.
  bool Create(const std::string& parent, const std::string& prefix);
  const std::string& path() const { return m_path; }
  const FileError& error() const { return m_error; }
  // The folder is no longer this run's to remove (it became the target).
  void Keep();
  // Moves the folder into the folder dir (one rename, the same file
  // system); still this run's to remove, under its new path.
  FileError MoveInto(const std::string& dir);
  // Removes it and its files now.
  void Remove();

 private:
  std::string m_path;
  int m_slot = -1;
  FileError m_error;
};

// A file made by this run beside its final place, removed unless Keep().
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes dir/.NAME.vamor-TAG-XXXXXX, empty, with the mode a new file gets.
  // False when it cannot, with error() saying why.
  bool Create(const std::string& dir, const std::string& name);
  const std::string& path() const { return m_path; }
  const FileError& error() const { return m_error; }
  void Keep();

 private:
  std::string m_path;
  int m_slot = -1;
  FileError m_error;
};

}  // namespace vamor::fileio
