// What one run of vamor makes and must not leave behind: its temporary
// folder, the staging folder of a backup or restore, a temporary file beside
// a target, the part-written file of an extraction. Each is removed when its
// owner goes out of scope unless it was kept (moved into place); on SIGINT,
// SIGTERM or SIGHUP the handler removes whatever is still registered and
// vamor ends with the signal (status 128 + its number in a shell).
#pragma once

#include <string>

#include "fileio/file_error.h"

namespace vamor::fileio {

// Installs the handlers for the three signals; once, at start.
void InstallSignalHandlers();

// Holds the three signals while files move into place, so that an interrupt
// finds either the old files or the new ones; a signal that arrived meanwhile
// is handled when this ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A folder of files (no subfolders) made by this run, removed with its
// files unless Keep() was called.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes parent/prefixXXXXXX. False when it cannot, with error() saying why.
  bool Create(const std::string& parent, const std::string& prefix);
  const std::string& path() const { return m_path; }
  const FileError& error() const { return m_error; }
  // The folder is no longer this run's to remove (it became the target).
  void Keep();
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

  // Makes dir/.NAME.vamor-XXXXXX, empty, with the mode a new file gets.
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
