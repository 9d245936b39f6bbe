#include "tools/backup_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "archive/bundle_format.h"
#include "common/text.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// What the format cannot hold in a file that is not a regular one.
const char* SpecialKind(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "not a regular file";
}

std::string SizeLimit() { return "a set holds a stream of less than 2 GiB (" + std::to_string(kMaxStreamSize + 1) + " bytes)"; }

// Opens path for reading without following a last link (unless follow) and
// without waiting on a FIFO; the descriptor, or -1 with errno.
int OpenForReading(const std::string& path, bool follow) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// A regular file that can be opened; otherwise the reason. st receives what
// the open file is.
std::string ReadableFile(const std::string& path, bool follow, struct stat* st) {
  const int fd = OpenForReading(path, follow);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  const bool ok = fstat(fd, st) == 0;
  const int saved = errno;
  close(fd);
  if (!ok) return std::string("cannot be read: ") + std::strerror(saved);
  return S_ISREG(st->st_mode) ? "" : std::string(SpecialKind(st->st_mode)) + " since it was listed";
}

// The name the bundle stores for a file name, or the reason it cannot.
std::string StoredName(const std::string& name, bool raw, std::string* stored) {
  if (raw) {
    *stored = name;
  } else {
    try {
      *stored = ToGbk(name);
    } catch (const std::exception&) {
      return "the name has characters that GBK cannot hold (--name-encoding raw stores the bytes as they are)";
    }
    if (FromGbk(*stored) != name) return "the name would come back as " + Quoted(FromGbk(*stored));
  }
  if (stored->size() > static_cast<size_t>(kBundleNameSize)) {
    return "the name is " + std::to_string(stored->size()) + " bytes in GBK; a set holds at most " +
           std::to_string(kBundleNameSize);
  }
  if (IsTrimmedSpace(stored->front()) || IsTrimmedSpace(stored->back())) {
    return "the name begins or ends with white space, which a restore removes";
  }
  if (!IsPlainFileName(stored->c_str())) return "the name holds '\\' or ':', which a restore cannot write as a name";
  return "";
}

void CheckSize(const std::string& path, int64_t size, SourceCheck* check) {
  if (size > kMaxStreamSize) {
    check->problems.push_back(Quoted(path) + ": " + std::to_string(size) + " bytes; " + SizeLimit());
  }
}

}  // namespace

SourceCheck CheckSourceFolder(const std::string& dir, const SourceOptions& options) {
  SourceCheck check;
  DIR* listing = opendir(dir.c_str());
  if (!listing) {
    check.problems.push_back(Quoted(dir) + ": cannot be listed: " + std::strerror(errno));
    return check;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(listing)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());

  std::map<std::string, std::string> byStoredName;  // stored name -> path
  for (const std::string& name : names) {
    const std::string path = Join(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      check.problems.push_back(Quoted(path) + ": cannot be read: " + std::strerror(errno));
      continue;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && options.dereference && stat(path.c_str(), &st) != 0) {
      check.problems.push_back(Quoted(path) + ": a symbolic link that cannot be followed: " + std::strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::string what = link ? "a symbolic link to a folder" : "a subfolder";
      if (options.flat) {
        check.warnings.push_back(Quoted(path) + ": " + what + ", left out (--flat)");
      } else {
        check.problems.push_back(Quoted(path) + ": " + what +
                                 "; a set holds only a folder's own files (--flat leaves subfolders out)");
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      const std::string what = SpecialKind(st.st_mode);
      if (options.skipSpecial) {
        check.warnings.push_back(Quoted(path) + ": " + what + ", left out (--skip-special)");
      } else {
        check.problems.push_back(Quoted(path) + ": " + what + "; a set holds only regular files (" +
                                 (link ? "--dereference stores what it points to, " : "") +
                                 "--skip-special leaves it out)");
      }
      continue;
    }
    const std::string unreadable = ReadableFile(path, options.dereference, &st);
    if (!unreadable.empty()) {
      check.problems.push_back(Quoted(path) + ": " + unreadable);
      continue;
    }
    SourceFile file;
    file.path = path;
    file.shown = path;
    const std::string why = StoredName(name, options.rawNames, &file.storedName);
    if (!why.empty()) {
      check.problems.push_back(Quoted(path) + ": " + why);
      continue;
    }
    const auto [same, fresh] = byStoredName.emplace(file.storedName, path);
    if (!fresh) {
      check.problems.push_back(Quoted(same->second) + " and " + Quoted(path) + ": both are stored under one name");
      continue;
    }
    file.size = st.st_size;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    CheckSize(path, file.size, &check);
    check.streamSize += kBundleEntryHeaderSize + file.size;
    check.files.push_back(file);
  }
  if (check.problems.empty() && check.files.empty()) {
    check.problems.push_back(Quoted(dir) + ": holds no file to back up; a set cannot be empty");
  }
  if (check.problems.empty() && check.streamSize > kMaxStreamSize) {
    check.problems.push_back(Quoted(dir) + ": its files and their 84-byte headers come to " +
                             std::to_string(check.streamSize) + " bytes; " + SizeLimit());
  }
  return check;
}

SourceCheck CheckSourceFile(const std::string& path) {
  SourceCheck check;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    check.problems.push_back(Quoted(path) + ": cannot be read: " + std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    check.problems.push_back(Quoted(path) + ": a folder (vamor backup --dir backs up its files)");
  } else if (!S_ISREG(st.st_mode)) {
    check.problems.push_back(Quoted(path) + ": " + SpecialKind(st.st_mode) + "; vamor backs up regular files");
  } else if (const std::string unreadable = ReadableFile(path, true, &st); !unreadable.empty()) {
    check.problems.push_back(Quoted(path) + ": " + unreadable);
  } else if (st.st_size == 0) {
    check.problems.push_back(Quoted(path) + ": empty; a set cannot hold an empty stream");
  } else {
    CheckSize(path, st.st_size, &check);
    check.streamSize = st.st_size;
    check.files.push_back({path, path, "", st.st_size, st.st_dev, st.st_ino});
  }
  return check;
}

BundleStream::BundleStream(const std::vector<SourceFile>& files) : m_files(files), m_buffer(kReadBufferSize) {}

BundleStream::~BundleStream() {
  if (m_fd >= 0) close(m_fd);
}

bool BundleStream::Fail(std::string why) {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_error = std::move(why);
  return false;
}

bool BundleStream::OpenNext() {
  const SourceFile& f = m_files[m_next++];
  m_fd = OpenForReading(f.path, true);
  struct stat st;
  if (m_fd < 0 || fstat(m_fd, &st) != 0) return Fail("'" + f.shown + "': cannot be read: " + std::strerror(errno));
  if (st.st_dev != f.device || st.st_ino != f.inode || st.st_size != f.size || !S_ISREG(st.st_mode)) {
    return Fail("'" + f.shown + "': changed while the backup ran");
  }
  EncodeBundleEntryHeader(static_cast<uint32_t>(f.size), f.storedName.data(), f.storedName.size(), m_header);
  m_headerLeft = sizeof m_header;
  m_left = f.size;
  return true;
}

bool BundleStream::Fill() {
  const SourceFile& f = m_files[m_next - 1];
  // One byte more than is left: a file that has grown shows at its end.
  const size_t want = static_cast<size_t>(std::min<int64_t>(m_left + 1, static_cast<int64_t>(m_buffer.size())));
  const ssize_t got = read(m_fd, m_buffer.data(), want);
  if (got < 0) return Fail("'" + f.shown + "': cannot be read: " + std::strerror(errno));
  if (got > m_left) return Fail("'" + f.shown + "': changed while the backup ran");
  if (got == 0 && m_left > 0) return Fail("'" + f.shown + "': became shorter while the backup ran");
  m_begin = 0;
  m_end = static_cast<size_t>(got);
  m_left -= got;
  if (got == 0) {
    close(m_fd);
    m_fd = -1;
  }
  return true;
}

size_t BundleStream::Read(uint8_t* to, size_t size) {
  size_t given = 0;
  while (given < size && m_error.empty()) {
    if (m_headerLeft > 0) {
      const size_t take = std::min(size - given, m_headerLeft);
      std::memcpy(to + given, m_header + sizeof m_header - m_headerLeft, take);
      m_headerLeft -= take;
      given += take;
    } else if (m_begin < m_end) {
      const size_t take = std::min(size - given, m_end - m_begin);
      std::memcpy(to + given, m_buffer.data() + m_begin, take);
      m_begin += take;
      given += take;
    } else if (m_fd >= 0) {
      Fill();
    } else if (m_next < m_files.size()) {
      OpenNext();
    } else {
      break;
    }
  }
  // Nothing of a stream that failed is handed on.
  return m_error.empty() ? given : 0;
}

}  // namespace vamor::cli
