// The moves of files.h made of its system calls, the same on every
// system: a group of names moved synced and moved back on a failure, one
// file put into place synced, and a move that copies across file systems.
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/paths.h"

namespace vamor::fileio {

FileError MoveAll(const std::vector<std::string>& names, const std::string& from, const std::string& to) {
  // A file that cannot reach the disk stops the moves before the first.
  for (const std::string& name : names) {
    const std::string path = JoinPath(from, name);
    // A link, a FIFO or a device has no bytes of its own to sync (and a
    // FIFO would block the open).
    const FileStatus st = StatusOf(path, false);
    if (!st.regular() && !st.directory()) continue;
    if (FileError synced = SyncFile(path); synced.failed()) return synced;
  }
  size_t moved = 0;
  FileError failed;
  for (; moved < names.size(); ++moved) {
    failed = Move(JoinPath(from, names[moved]), JoinPath(to, names[moved]));
    if (failed.failed()) break;
  }
  if (!failed.failed()) failed = SyncFolder(to);
  if (!failed.failed()) failed = SyncFolder(from);
  if (!failed.failed()) return {};
  while (moved-- > 0) Move(JoinPath(to, names[moved]), JoinPath(from, names[moved]));
  SyncFolder(from);
  SyncFolder(to);
  return failed;
}

FileError PlaceSynced(const std::string& from, const std::string& to) {
  if (FileError synced = SyncFile(from); synced.failed()) return synced;
  if (FileError moved = Move(from, to); moved.failed()) return moved;
  return SyncFolder(DirName(to));
}

FileError MoveOrCopy(const std::string& from, const std::string& to) {
  FileError moved = Move(from, to);
  if (moved.code != std::errc::cross_device_link) return moved;
  if (FileError copied = CopyFile(from, to); copied.failed()) {
    copied.doing = "copy";
    return copied;
  }
  RemoveFile(from);
  return {};
}

}  // namespace vamor::fileio
