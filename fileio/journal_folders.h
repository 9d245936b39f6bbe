// The system's side of an intent record (journal.h): a place and the two
// folders of one replacement in it, held as the system holds them
// (descriptors opened without following a link on POSIX, journal.cpp;
// paths on Windows, win32/journal_win32.cpp), with the few operations the
// moves are made of. Which moves are made, in what order, forward or back,
// is journal_moves.cpp's, the same on every system.
#pragma once

#include <string>

#include "fileio/file_error.h"
#include "fileio/journal.h"

namespace vamor::fileio {

enum class JournalFolder { kPlace, kStaging, kAside };

class JournalFolders {
 public:
  JournalFolders() = default;
  ~JournalFolders();
  JournalFolders(const JournalFolders&) = delete;
  JournalFolders& operator=(const JournalFolders&) = delete;

  // The place ("" is "."): a folder, or the failure.
  FileError OpenPlace(const std::string& place);
  // The staging folder and the folder of old files the record names, each
  // a folder of the place and not a link; when makeAside, the folder of old
  // files is made when there is none. The first that cannot be had.
  FileError OpenFolders(const Journal& journal, bool makeAside);
  bool Opened(JournalFolder folder) const;
  bool Has(JournalFolder folder, const std::string& name) const;
  // The file synced (when it is one), then renamed into the other folder
  // under its name, never over a name that is taken.
  FileError Move(JournalFolder from, JournalFolder to, const std::string& name) const;
  // The place and both folders synced.
  FileError SyncAll() const;
  void SyncPlace() const;
  // Both folders the record names emptied and removed (those holding files
  // only), once closed.
  void RemoveFolders(const Journal& journal);

  // A new empty folder of the place, ".vamor-old-TAG-XXXXXX" with run's tag;
  // its name in *name.
  FileError MakeAside(const RunId& run, std::string* name);
  // An empty folder of the place removed.
  void RemoveEmptyFolder(const std::string& name);
  // text written under temporary in the place and synced, renamed to name
  // (not over one), the place synced; on a failure neither is left.
  FileError WriteRecord(const std::string& temporary, const std::string& name, const std::string& text);
  // The record removed, the place synced.
  void RemoveRecord(const std::string& name);
  // The bytes of the record name of the place, a file of at most
  // kMaxJournalBytes. False with why (and *missing when there is no such
  // name) otherwise.
  bool ReadRecord(const std::string& name, std::string* text, std::string* why, bool* missing) const;

  // The path of name in a folder, for the words.
  std::string PathOf(JournalFolder folder, const std::string& name) const;

 private:
  std::string m_place;
  std::string m_staging;  // the folders' names in the place
  std::string m_aside;
#ifdef _WIN32
  bool m_stagingOpen = false;
  bool m_asideOpen = false;
#else
  int m_placeFd = -1;
  int m_stagingFd = -1;
  int m_asideFd = -1;
  int FdOf(JournalFolder folder) const;
  void CloseFolders();
#endif
};

}  // namespace vamor::fileio
