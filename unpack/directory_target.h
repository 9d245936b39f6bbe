// Where vamor extract puts files: one directory, opened once, every file
// created relative to it under a plain name. A file is written under a
// temporary name made with O_EXCL|O_NOFOLLOW and, once whole and synced, moved to its
// name without replacing anything (unless --force, where a rename replaces
// the name itself and never what a symbolic link there points to). Nothing
// that was there before is ever deleted or followed.
//
// Staged (OpenStaged), files are written instead into a staging folder of
// the caller's under their own names and stay there, whole, until
// PlaceStaged moves them into the directory by the same rules; the
// directory need not exist until then. Into an existing directory, with the
// staging folder inside it, the moves of more than one file go under an
// intent record there (fileio/journal.h), the files they replace with
// --force moved aside first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/name_encoding.h"
#include "unpack/bundle_extract.h"
#include "unpack/write_pool.h"

namespace vamor::cli {

using fileio::NameEncoding;

class DirectoryTarget final : public ExtractTarget {
 public:
  DirectoryTarget(NameEncoding encoding, bool force);
  ~DirectoryTarget() override;
  DirectoryTarget(const DirectoryTarget&) = delete;
  DirectoryTarget& operator=(const DirectoryTarget&) = delete;

  // Opens dir, creating it (and its parents) when missing.
  bool Open(const std::string& dir, std::string* error);
  // Opens the staging folder staging (which must exist and be empty) for
  // files bound for dir, and dir when it exists.
  bool OpenStaged(const std::string& dir, const std::string& staging, std::string* error);

  // Opens the staging folder staging (which must exist and be empty) for
  // files that the caller moves into place itself: no name is held against
  // a directory, and PlaceStaged is not used.
  bool OpenStagingOnly(const std::string& staging, std::string* error);

  // A staged file that could not move into place.
  struct Unplaced {
    std::string gbkName;
    std::string why;
  };
  // Moves every staged file into dir, creating dir when missing; false, with
  // error and nothing moved, when dir cannot be made or opened. unplaced:
  // the files that did not move (left in staging).
  bool PlaceStaged(std::vector<Unplaced>* unplaced, std::string* error);
  // After the files moved into dir (PlaceStaged, or Commit unstaged): dir
  // synced, and its parent when dir was made for them; false with error
  // when the system cannot.
  bool SyncPlaced(std::string* error);
  // Every file gets this name instead of the entry's (a single-file archive).
  void SetFixedName(const std::string& name) { m_fixedName = name; }
  // Staged only (after OpenStaged or OpenStagingOnly), threads above 1:
  // a file that is whole before it outgrows kHeldFileSize is held in memory
  // and, at Commit, created, written, given its mode and time, synced and
  // closed in the staging folder on one of these threads, while the next is
  // unpacked. Settle waits for them; what failed there is told then.
  void WriteOnThreads(int threads);

  bool Begin(const std::string& gbkName, std::string* why) override;
  bool Write(const uint8_t* data, size_t size, std::string* why) override;
  void Keep(const FileAttributes& kept) override { m_kept = kept; }
  bool Commit(std::string* why) override;
  void Abandon() override;
  std::vector<LateFailure> Settle() override;

  // The file name of the file begun last, as it is on disk (after Settle,
  // of the first file that failed, when that was written on a thread).
  const std::string& currentName() const { return m_name; }
  const std::string& dir() const { return m_dir; }
  // Staged for a directory that did not exist when the staging was opened.
  bool forNewDirectory() const { return m_stageFd >= 0 && m_dirFd < 0; }
  // What the system said when a call on the file begun last failed
  // ("No space left on device"); empty when none did.
  const std::string& systemError() const { return m_systemError; }
  // Every file asked for (Begin, declined or not); the files begun that did
  // not become whole (Abandon); the files staged whole.
  size_t asked() const { return m_asked; }
  size_t notWhole() const { return m_notWhole; }
  size_t staged() const { return m_staged.size(); }

 private:
  // The bytes of a file are written through a buffer of this size, one
  // buffer for every file of the target.
  static constexpr size_t kWriteBufferSize = 64 * 1024;
  // With threads to write on: files up to this size are held whole, and
  // this many at most wait for a thread.
  static constexpr size_t kHeldFileSize = 64 * 1024;
  static constexpr size_t kHeldFilesQueued = 32;
  static constexpr size_t kHeldFilesBatch = 8;  // handed to a thread at once

  // The staged file begun last created on the calling thread, with what
  // was held of it so far written.
  bool OpenStagedFile(std::string* why);
  // The held file created on the calling thread after all, what was held
  // of it written.
  bool WriteHeldHere(std::string* why);
  // Commit of a file written through m_fd on the calling thread.
  bool CommitWritten(std::string* why);
  // Commit of a held file: handed to a writer thread where the system has
  // them (directory_target_posix.cpp), else written here.
  bool CommitHeld(std::string* why);

  bool WriteOut(const uint8_t* data, size_t size, std::string* why);
  bool Flush(std::string* why);
  bool PlaceJournaled(std::vector<Unplaced>* unplaced, std::string* error);
  // The mode the file begun last is to have in place: the recorded one,
  // else that of the file it replaces, else a new file's.
  unsigned ModeInPlace() const;

  // What the system does (directory_target_posix.cpp, _win32.cpp):
  // A name that stays inside the directory.
  static bool IsPlainName(const std::string& name);
  // Whether a rename by a symbolic link's name moves the link itself.
  static bool MovesLinkItself();
  static long ProcessNumber();
  // Opens the folder dir (made first, with its parents, when create) into
  // *fd; false with error ("dir: why").
  bool OpenFolder(const std::string& dir, bool create, int* fd, std::string* error);
  // A new file name in the folder folderFd (m_dirFd or m_stageFd), made
  // only when no entry has the name (*taken then); -1 with failed.
  int CreateIn(int folderFd, const std::string& name, bool* taken, std::string* failed);
  // The open file given the mode and time it is to have in place.
  bool Finish(std::string* why);
  // Closes the written file fd; when whole, synced first (and where the
  // system sets the mode by name, given it then): false with why when any
  // of that fails.
  bool CloseWritten(int fd, bool whole, std::string* why);
  // Removes the file begun last (m_tempName) from where it was written.
  void RemoveWritten();
  bool Place(int fromFd, const std::string& from, const std::string& to, std::string* why);
  void CloseFolders();

  struct StagedFile {
    std::string gbkName;
    std::string name;
  };

  NameEncoding m_encoding;
  bool m_force;
  std::string m_fixedName;
  std::string m_dir;
  int m_dirFd = -1;
  bool m_madeDir = false;  // PlaceStaged created dir
  int m_stageFd = -1;  // staged: where files are written
  std::string m_stagingName;  // staged inside dir: the staging folder's name there
  std::string m_stageDir;  // staged: its path (Windows holds folders by path)
  int m_fd = -1;
  std::string m_gbkName;
  std::string m_name;
  std::string m_tempName;
  std::string m_systemError;
  FileAttributes m_kept;                   // recorded for the file begun last
  std::optional<unsigned> m_replacedMode;  // of the file it replaces
  unsigned m_newFileMode;                  // 0666 without the umask's bits
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_buffered = 0;
  unsigned m_counter = 0;
  size_t m_asked = 0;
  size_t m_notWhole = 0;
  std::vector<StagedFile> m_staged;
  // Writing on threads: the file begun last is held (not yet on disk) and
  // its bytes so far; for each file handed to the pool, by ticket, which
  // Begin it was.
  bool m_holding = false;
  std::vector<uint8_t> m_held;
  struct Handed {
    size_t begun;   // which Begin
    size_t staged;  // its place in m_staged
  };
  std::vector<Handed> m_handed;
  std::unique_ptr<WritePool> m_pool;  // last: its threads use the folder's descriptor
};

}  // namespace vamor::cli
