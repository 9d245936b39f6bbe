/*
 * Does the layer's file work through POSIX and Linux calls and hands each failure back as data:
 * the action, the path and the system's code. Moves into place are made durable by syncing the
 * content first, then renaming, then syncing the folder that holds the new name. The copy
 * functions all end in CopyBetween, which writes through WriteAll, and differ only in who opens
 * and closes the two ends. Since errors come from errno, LastError must be read before any other
 * call can change it.
 */
#include "fileio/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

namespace fs = std::filesystem;

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  return FileKind::kOther;
}

FileStatus FromStat(const struct stat& st) {
  FileStatus s;
  s.kind = KindOf(st.st_mode);
  s.size = st.st_size;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  // Keeps the permission, setuid, setgid and sticky bits; the file type is already in kind.
  s.mode = st.st_mode & 07777;
  s.mtime = st.st_mtim.tv_sec;
  s.mine = st.st_uid == geteuid();
  return s;
}

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// With follow false a link is described itself, so a dangling link still exists. On failure only
// the error is filled in.
FileStatus StatusOf(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    FileStatus missing;
    missing.error = {"look at", path, LastError()};
    return missing;
  }
  return FromStat(st);
}

FileError ListNames(const std::string& dir, std::vector<std::string>* names) {
  // The names as the folder gives them, without a path made of each: a
  // folder of many files is listed at the cost of its reads.
  DIR* folder = opendir(dir.c_str());
  if (!folder) return {"list", dir, LastError()};
  FileError failed;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = readdir(folder);  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
    if (!entry) {
      if (errno != 0) failed = {"list", dir, LastError()};
      break;
    }
    const char* name = entry->d_name;
    // Skips "." and ".." alone; names such as ".a" or "..b" are kept.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    names->emplace_back(name);
  }
  closedir(folder);
  return failed;
}

FileError ListTarget(const std::string& dir, std::vector<std::string>* files, std::set<std::string>* folders) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {"list", dir, ec};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    // is_directory follows links, so the second test is what puts a link to a folder among the
    // files.
    if (it->is_directory(kind) && !it->is_symlink(kind)) {
      folders->insert(name);
    } else {
      files->push_back(name);
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops as if finished and
  // the error shows only here. Names gathered before it stay in the lists.
  if (ec) return {"list", dir, ec};
  return {};
}

// An existing file at the target is replaced in one step. The system's code is passed on as it is,
// because MoveOrCopy looks for the cross-device one to decide on copying.
FileError Move(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return {"move", from, LastError()};
}

namespace {

FileError SyncPath(const std::string& path, int flags, const char* doing) {
  const Descriptor d{open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)};
  if (d.fd < 0) return {doing, path, LastError()};
  // The error is built before the descriptor closes, so the close cannot change the errno it
  // reports.
  if (fsync(d.fd) != 0) return {doing, path, LastError()};
  return {};
}

}  // namespace

// A link as the last part of the path fails here instead of having its target synced.
FileError SyncFile(const std::string& path) { return SyncPath(path, O_NOFOLLOW, "sync"); }

FileError SyncFolder(const std::string& dir) {
  // An empty name stands for the current folder; anything but a folder fails to open.
  return SyncPath(dir.empty() ? "." : dir, O_DIRECTORY, "sync the folder");
}

std::string AsOnDisk(const std::string& path) { return path; }

// Tells whether both paths lie on one mount. Equal device numbers are not enough, since one file
// system can be mounted in two places and a rename between them fails. Where the kernel gives no
// mount id, the device numbers decide; a path that cannot be examined gives false.
bool SameMount(const std::string& a, const std::string& b) {
  struct statx x;
  struct statx y;
  if (statx(AT_FDCWD, a.c_str(), 0, STATX_INO | STATX_MNT_ID, &x) != 0 ||
      statx(AT_FDCWD, b.c_str(), 0, STATX_INO | STATX_MNT_ID, &y) != 0) {
    return false;
  }
  if (x.stx_dev_major != y.stx_dev_major || x.stx_dev_minor != y.stx_dev_minor) return false;
  if ((x.stx_mask & STATX_MNT_ID) && (y.stx_mask & STATX_MNT_ID)) return x.stx_mnt_id == y.stx_mnt_id;
  return true;
}

FileError Exchange(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These three codes become one, so a caller can tell a missing feature from a failed exchange.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    return {"exchange", a, std::make_error_code(std::errc::not_supported)};
  }
  return {"exchange", a, LastError()};
}

// Moves a folder to a name that must not exist yet. Only the folder's own entries are synced
// first, not the contents of the files in it. Where the no-replace rename is lacking, the target
// is looked up beforehand, because a plain rename would replace an empty folder.
FileError PlaceFolder(const std::string& from, const std::string& to) {
  if (FileError synced = SyncFolder(from); synced.failed()) return synced;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return {"move", from, LastError()};
    // A file system without the no-replace rename.
    if (StatusOf(to, false).exists()) return {"move", from, std::make_error_code(std::errc::file_exists)};
    if (FileError moved = Move(from, to); moved.failed()) return moved;
  }
  return SyncFolder(DirName(to));
}

FileError RemoveFile(const std::string& path, bool missingOk) {
  // std::remove also deletes an empty folder.
  if (std::remove(path.c_str()) == 0 || (missingOk && errno == ENOENT)) return {};
  return {"remove", path, LastError()};
}

FileError SetMode(const std::string& path, unsigned mode) {
  std::error_code ec;
  fs::permissions(path, static_cast<fs::perms>(mode & 07777), fs::perm_options::replace, ec);
  if (ec) return {"change the mode of", path, ec};
  return {};
}

FileError SetModifiedTime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second entry, the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return {};
  return {"set the time of", path, LastError()};
}

// umask can be read only by setting it, and it belongs to the whole process, so the status file is
// tried first and the set-and-restore pair is the fallback.
unsigned CreationMask() {
  // Linux tells it without changing it; elsewhere it is set back at once.
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned long mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "Umask:", 6) != 0) continue;
      char* end = nullptr;
      errno = 0;
      // The value is octal: "0022" reads as 18, which is 022. A line without digits leaves end at
      // its start and counts as not found.
      mask = std::strtoul(line + 6, &end, 8);
      found = errno == 0 && end != line + 6;
    }
    std::fclose(status);
    if (found) return static_cast<unsigned>(mask) & 0777;
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask & 0777;
}

std::error_code WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop goes on with the rest; one interrupted
    // before writing anything is repeated.
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Copies from the current position of in until a read gives 0 bytes, and leaves both descriptors
// open for their owners.
FileError CopyBetween(int in, const std::string& inPath, int out, const std::string& outPath) {
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {"read", inPath, LastError()};
    }
    if (got == 0) return {};
    if (const std::error_code e = WriteAll(out, buffer.data(), static_cast<size_t>(got))) return {"write", outPath, e};
  }
}

FileError CopyFile(const std::string& from, const std::string& to) {
  // The source is opened before CopyInto truncates the target, so an unreadable source leaves an
  // existing target untouched.
  const Descriptor in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return {"read", from, LastError()};
  return CopyInto(in.fd, from, to);
}

FileError CopyOut(const std::string& from, int out, const std::string& outPath) {
  const Descriptor in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return {"read", from, LastError()};
  return CopyBetween(in.fd, from, out, outPath);
}

FileError CopyInto(int in, const std::string& from, const std::string& to) {
  // The creation mask narrows 0666 for a new file; an existing one is emptied and keeps its mode.
  // After a failed copy the part written stays.
  Descriptor out{open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return {"write", to, LastError()};
  if (FileError failed = CopyBetween(in, from, out.fd, to); failed.failed()) return failed;
  // The last bytes of a device or a network file may fail only on closing.
  const int fd = out.fd;
  // Stops the destructor from closing the number a second time, when it might already belong to
  // another file.
  out.fd = -1;
  if (close(fd) != 0) return {"write", to, LastError()};
  return {};
}

// The "x" makes the open fail when the path already exists.
FILE* OpenNew(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool NamesAreBytes() { return true; }

SourceFile::~SourceFile() { Close(); }

bool SourceFile::Open(const std::string& path, bool follow) {
  Close();
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The status is then taken
  // from the descriptor, so it describes the very file being read even if the path is renamed
  // meanwhile.
  m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  struct stat st;
  if (m_fd < 0 || fstat(m_fd, &st) != 0) {
    // Recorded before Close, which could change errno.
    m_error = {"read", path, LastError()};
    Close();
    return false;
  }
  m_status = FromStat(st);
  return true;
}

long SourceFile::Read(uint8_t* to, size_t size) {
  for (;;) {
    const ssize_t got = read(m_fd, to, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      // The path is left empty because only Open is given it. Callers see 0 at the end of the file
      // and -1 on an error.
      m_error = {"read", "", LastError()};
      return -1;
    }
  }
}

void SourceFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

// Looks for the base name followed by .001, or by .vxc in any letter case. For a base ending in
// ZW2403 an entry must have 6 + 4 characters, so ZW2403.001 counts and ZW2403.0010 does not; the
// base name itself must match in case.
bool SetMayExist(const std::string& base) {
  const fs::path given(base);
  const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
  const std::string name = given.filename().string();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != name.size() + 4 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.') {
      continue;
    }
    const std::string extension = entry.substr(name.size() + 1);
    if (extension == "001" || strcasecmp(extension.c_str(), "VXC") == 0) return true;
  }
  // A missing folder means no set, but any other listing error answers true, as a set could not be
  // ruled out.
  return error && error != std::errc::no_such_file_or_directory;
}

FileError CheckReadable(const std::string& path) {
  // The effective ids, as open itself would check them.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) return {};
  return {"read", path, LastError()};
}

}  // namespace vamor::fileio
