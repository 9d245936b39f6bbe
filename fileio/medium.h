// A removable medium at a mount point, as the disk road of vamor sees it:
// whether anything is mounted there, which file system it is (so that the
// disk just written is known when it is inserted again), whether it can be
// written and how much it holds; and the small text files a disk carries
// beside the set's files. Nothing here prints.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/file_error.h"

namespace vamor::fileio {

// Which file system a medium is: the device of the mount point and the
// file system's own id (statfs); on Windows the volume's serial number and
// a digest of its volume label.
struct MediumIdentity {
  uint64_t device = 0;
  uint64_t fsid = 0;
  bool operator==(const MediumIdentity& o) const { return device == o.device && fsid == o.fsid; }
  bool operator!=(const MediumIdentity& o) const { return !(*this == o); }
};

struct MediumState {
  bool present = false;   // a file system other than its parent's is mounted there (a disk in the drive)
  bool readOnly = false;  // mounted read-only (a write-protected disk)
  MediumIdentity identity;
  int64_t available = 0;  // bytes a new file may take
  int64_t block = 1;      // what one file takes at least: sizes round up to it
  FileError error;        // why the mount point could not be looked at
};

// What is at the mount point now. On Windows the mount point is a drive's
// root folder ("A:\"): an empty drive is not present, a write-protected
// disk read-only.
MediumState LookAtMedium(const std::string& mountPoint);

// The root folder of the drive a path names ("A:\" for "a:SET", "A:\SET"
// or "A:/"), and in *rest what follows it; "" where paths have no drive
// letters (POSIX) or the path names none.
std::string DriveRootOf(const std::string& path, std::string* rest);
// Whether the drive at root is one for removable disks (a floppy drive);
// never on POSIX, where any mount point is taken as given.
bool IsRemovableDrive(const std::string& root);

// The bytes a file of size bytes takes on a medium of block-sized blocks.
int64_t SpaceTaken(int64_t size, int64_t block);

// A small text file (at most limit bytes) read whole; a larger one is
// refused ("read" with EFBIG).
FileError ReadSmallFile(const std::string& path, size_t limit, std::string* text);
// text written as the file path (created or emptied), synced.
FileError WriteFileSynced(const std::string& path, const std::string& text);

}  // namespace vamor::fileio
