// What the commands do with files and folders: what a path is (without
// following a last symbolic link unless asked), listing and emptying a
// target, moving into place and back, the one copy loop, and reading a
// source file held to what it was when it was listed. Every failure is
// returned as a FileError; nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fileio/file_error.h"

namespace vamor::fileio {

enum class FileKind { kMissing, kRegular, kDirectory, kSymlink, kFifo, kSocket, kBlockDevice, kCharDevice, kOther };

struct FileStatus {
  FileKind kind = FileKind::kMissing;
  int64_t size = 0;
  uint64_t device = 0;  // with inode: which file it is
  uint64_t inode = 0;
  unsigned mode = 0;     // the permission bits
  int64_t mtime = 0;     // the modification time, whole seconds since 1970
  bool mine = false;     // owned by the user this run is
  FileError error;       // why it could not be looked at (kMissing then)

  bool exists() const { return kind != FileKind::kMissing; }
  bool regular() const { return kind == FileKind::kRegular; }
  bool directory() const { return kind == FileKind::kDirectory; }
};

// What path is; a symbolic link is itself unless follow.
FileStatus StatusOf(const std::string& path, bool follow);

// path with its last name spelt as its folder holds it: Windows finds a
// name in any case, so "SET.VXC" may be the file "set.vxc" there. The path
// itself elsewhere, and when nothing is found.
std::string AsOnDisk(const std::string& path);

// The entries of a folder that are not folders (a link to a folder
// included), and its subfolders.
FileError ListTarget(const std::string& dir, std::vector<std::string>* files, std::set<std::string>* folders);
// Every entry of a folder but "." and "..", in no particular order.
FileError ListNames(const std::string& dir, std::vector<std::string>* names);

// Moves names from one folder to another, synced: each file (or folder)
// reaches the disk before it is renamed, both folders after the renames.
// On a failure (a sync included) moves back what moved and returns it;
// nothing was synced or renamed then that is not back where it was.
FileError MoveAll(const std::vector<std::string>& names, const std::string& from, const std::string& to);
// Renames from to to, replacing a file there. Nothing is synced: for moves
// that put nothing into place, or whose caller syncs (PlaceSynced).
FileError Move(const std::string& from, const std::string& to);
// Whether two paths (links followed) lie on one mount, a bind mount told
// apart from the mount it shows (by the mount id where the system gives
// it, else by the device).
bool SameMount(const std::string& a, const std::string& b);
// Swaps two entries of one file system in one step (renameat2 with
// RENAME_EXCHANGE): each name then leads to what the other did. Nothing is
// synced. A file system without it comes back with doing "exchange" and
// the code std::errc::not_supported, both as they were.
FileError Exchange(const std::string& a, const std::string& b);
// Puts from into place as to: from is synced, renamed over to, and the
// folder of to synced after. A failed sync of from leaves both as they
// were (doing "sync"); a failed sync of the folder comes back with doing
// "sync the folder", the file then being in place.
FileError PlaceSynced(const std::string& from, const std::string& to);
// Puts the folder from into place as to, a name that must be free: from
// synced, renamed without replacing anything, the folder of to synced
// after (a failure of that last sync comes back with doing "sync the
// folder", the folder then being in place).
FileError PlaceFolder(const std::string& from, const std::string& to);
// Writes what the system holds of a file, or of a folder's entries, to the
// disk (fsync). doing is "sync" for a file, "sync the folder" for a folder.
FileError SyncFile(const std::string& path);
FileError SyncFolder(const std::string& dir);
// Renames from to to; across file systems copies it and removes from (a
// failed copy is done "copy").
FileError MoveOrCopy(const std::string& from, const std::string& to);
// Removes a file; a missing one is no failure when missingOk.
FileError RemoveFile(const std::string& path, bool missingOk = false);
// Gives path the permission bits mode.
FileError SetMode(const std::string& path, unsigned mode);
// Gives path (not what a last symbolic link points to) the modification
// time seconds (since 1970), leaving its access time.
FileError SetModifiedTime(const std::string& path, int64_t seconds);
// The user's file creation mask (umask): a new file gets 0666 and a new
// folder 0777 without its bits.
unsigned CreationMask();

// The one copy loop: writes all of data to the descriptor, again after an
// interrupted or short write.
std::error_code WriteAll(int fd, const uint8_t* data, size_t size);
// Copies the bytes of the descriptor in to the descriptor out to the end.
// error names inPath or outPath, whichever failed.
FileError CopyBetween(int in, const std::string& inPath, int out, const std::string& outPath);
// The file from into to (created or emptied).
FileError CopyFile(const std::string& from, const std::string& to);

// The bytes of the descriptor in (named inPath) into the file to (created
// or emptied): standard input spooled into a file of known size.
FileError CopyInto(int in, const std::string& inPath, const std::string& to);

// The file from to the descriptor out (named outPath): a restored file to
// standard output.
FileError CopyOut(const std::string& from, int out, const std::string& outPath);

// A new file (none of that name may exist) as a stream to write: fopen's
// "wbx", with the path as the layer takes it. Null with errno set.
FILE* OpenNew(const std::string& path);

// Whether a name on disk is any bytes but '/' and NUL (POSIX), rather than
// text of the system's own encoding (UTF-16 on Windows).
bool NamesAreBytes();

// The descriptors of the standard streams, for CopyBetween.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
// True when the descriptor is a terminal.
bool IsTerminal(int fd);

// A source file read once, held to what it was when it was listed: opened
// without following a last link (unless follow) and without waiting on a
// FIFO.
class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens path; status() tells what the open file is. False with error()
  // when it cannot be opened or looked at.
  bool Open(const std::string& path, bool follow);
  const FileStatus& status() const { return m_status; }
  // Up to size bytes; -1 with error() on a failure, 0 at the end.
  long Read(uint8_t* to, size_t size);
  void Close();
  bool open() const { return m_fd >= 0; }
  const FileError& error() const { return m_error; }

 private:
  int m_fd = -1;
  FileStatus m_status;
  FileError m_error;
};

// Whether this run may open path (a file StatusOf has seen) for reading,
// asked without opening it; what stops it when not.
FileError CheckReadable(const std::string& path);

// Whether the folder of the set at base holds a file named as its first
// volume (base.VXC, the extension in any case) or its second (base.001).
// A folder that cannot be listed, for another reason than that it does not
// exist, counts as one that may: the reading that follows names the cause.
bool SetMayExist(const std::string& base);

}  // namespace vamor::fileio
