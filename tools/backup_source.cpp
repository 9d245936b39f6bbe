#include "tools/backup_source.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "archive/bundle_format.h"
#include "common/text.h"
#include "fileio/paths.h"
#include "terminal/encoding.h"
#include "unpack/name_pattern.h"
#include "unpack/windows_names.h"

namespace vamor::cli {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

using fileio::FileKind;
using fileio::FileStatus;

// What the format cannot hold in a file that is not a regular one.
const char* SpecialKind(FileKind kind) {
  switch (kind) {
    case FileKind::kSymlink: return "a symbolic link";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kSocket: return "a socket";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kCharDevice: return "a character device";
    default: return "not a regular file";
  }
}

std::string SizeLimit() { return "a set holds a stream of less than 2 GiB (" + std::to_string(kMaxStreamSize + 1) + " bytes)"; }

// A regular file that can be opened (without following a last link unless
// follow, without waiting on a FIFO); otherwise the reason. st receives what
// the open file is.
std::string ReadableFile(const std::string& path, bool follow, FileStatus* st) {
  fileio::SourceFile file;
  if (!file.Open(path, follow)) return "cannot be read: " + file.error().reason();
  *st = file.status();
  return st->regular() ? "" : std::string(SpecialKind(st->kind)) + " since it was listed";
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

bool Excluded(const std::string& name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&name](const std::string& p) { return MatchesNamePattern(p, name); });
}

// An entry that cannot be read: it refuses the backup, or with
// --skip-unreadable is left out and named.
void Unreadable(const std::string& line, const SourceOptions& options, SourceCheck* check) {
  if (options.skipUnreadable) {
    check->unreadable.push_back(line + ", left out (--skip-unreadable)");
  } else {
    check->problems.push_back(line + " (--skip-unreadable leaves it out)");
  }
}

constexpr const char* kPosixNames = "--names posix stores it; the set may then not restore on Windows";

void CheckSize(const std::string& path, int64_t size, SourceCheck* check) {
  if (size > kMaxStreamSize) {
    check->problems.push_back(Quoted(path) + ": " + std::to_string(size) + " bytes; " + SizeLimit());
  }
}

}  // namespace

SourceCheck CheckSourceFolder(const std::string& dir, const SourceOptions& options) {
  SourceCheck check;
  std::vector<std::string> names;
  if (const fileio::FileError listed = fileio::ListNames(dir, &names); listed.failed()) {
    check.problems.push_back(Quoted(dir) + ": cannot be listed: " + listed.reason());
    return check;
  }
  std::sort(names.begin(), names.end());

  std::map<std::string, std::string> byStoredName;  // stored name -> path
  std::map<std::string, std::string> byFoldedName;  // as Windows compares it -> path
  std::vector<std::string> posixOnly;               // stored though Windows cannot hold them
  for (const std::string& name : names) {
    if (Excluded(name, options.exclude)) {
      ++check.excluded;
      continue;
    }
    const std::string path = fileio::JoinPath(dir, name);
    FileStatus st = fileio::StatusOf(path, false);
    if (!st.exists()) {
      Unreadable(Quoted(path) + ": cannot be read: " + st.error.reason(), options, &check);
      continue;
    }
    const bool link = st.kind == FileKind::kSymlink;
    if (link && options.dereference && !(st = fileio::StatusOf(path, true)).exists()) {
      check.problems.push_back(Quoted(path) + ": a symbolic link that cannot be followed: " + st.error.reason());
      continue;
    }
    if (st.directory()) {
      const std::string what = link ? "a symbolic link to a folder" : "a subfolder";
      if (options.flat) {
        check.warnings.push_back(Quoted(path) + ": " + what + ", left out (--flat)");
      } else {
        check.problems.push_back(Quoted(path) + ": " + what +
                                 "; a set holds only a folder's own files (--flat leaves subfolders out)");
      }
      continue;
    }
    if (!st.regular()) {
      const std::string what = SpecialKind(st.kind);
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
      if (unreadable.rfind("cannot be read", 0) == 0) {
        Unreadable(Quoted(path) + ": " + unreadable, options, &check);
      } else {
        check.problems.push_back(Quoted(path) + ": " + unreadable);
      }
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
    // What the DLL writes on Windows: a name that a Windows disk holds, and
    // no two that it takes for one.
    std::string windows = WindowsNameProblem(file.storedName);
    const auto [twin, alone] = byFoldedName.emplace(WindowsFoldedName(file.storedName), path);
    if (windows.empty() && !alone) {
      windows = "its name differs from " + Quoted(twin->second) + " only in case, and Windows takes the two for one";
    }
    if (!windows.empty()) {
      if (!options.posixNames) {
        check.problems.push_back(Quoted(path) + ": " + windows + " (" + kPosixNames + ")");
        continue;
      }
      posixOnly.push_back(Quoted(path) + ": " + windows);
    }
    file.size = st.size;
    file.device = st.device;
    file.inode = st.inode;
    file.mode = st.mode;
    file.mtime = st.mtime;
    CheckSize(path, file.size, &check);
    check.streamSize += kBundleEntryHeaderSize + file.size;
    check.files.push_back(file);
  }
  if (!posixOnly.empty()) {
    check.warnings.push_back(std::to_string(posixOnly.size()) + " name" + (posixOnly.size() == 1 ? "" : "s") +
                             " that a Windows disk cannot hold stored (--names posix), the first " + posixOnly.front() +
                             "; the set may not restore on Windows");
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

SourceCheck CheckSourceFile(const std::string& path, const std::string& shown) {
  SourceCheck check;
  FileStatus st = fileio::StatusOf(path, true);
  if (!st.exists()) {
    check.problems.push_back(Quoted(shown) + ": cannot be read: " + st.error.reason());
  } else if (st.directory()) {
    check.problems.push_back(Quoted(shown) + ": a folder (vamor backup --dir backs up its files)");
  } else if (!st.regular()) {
    check.problems.push_back(Quoted(shown) + ": " + SpecialKind(st.kind) + "; vamor backs up regular files");
  } else if (const std::string unreadable = ReadableFile(path, true, &st); !unreadable.empty()) {
    check.problems.push_back(Quoted(shown) + ": " + unreadable);
  } else if (st.size == 0) {
    check.problems.push_back(Quoted(shown) + ": empty; a set cannot hold an empty stream");
  } else {
    CheckSize(shown, st.size, &check);
    check.streamSize = st.size;
    check.files.push_back({path, shown, "", st.size, st.device, st.inode, st.mode, st.mtime});
  }
  return check;
}

BundleStream::BundleStream(const std::vector<SourceFile>& files) : m_files(files), m_buffer(kReadBufferSize) {}

BundleStream::~BundleStream() = default;

bool BundleStream::Fail(std::string why) {
  m_file.Close();
  m_error = std::move(why);
  return false;
}

bool BundleStream::OpenNext() {
  const SourceFile& f = m_files[m_next++];
  if (!m_file.Open(f.path, true)) return Fail("'" + f.shown + "': cannot be read: " + m_file.error().reason());
  const FileStatus& st = m_file.status();
  if (st.device != f.device || st.inode != f.inode || st.size != f.size || !st.regular()) {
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
  const long got = m_file.Read(m_buffer.data(), want);
  if (got < 0) return Fail("'" + f.shown + "': cannot be read: " + m_file.error().reason());
  if (got > m_left) return Fail("'" + f.shown + "': changed while the backup ran");
  if (got == 0 && m_left > 0) return Fail("'" + f.shown + "': became shorter while the backup ran");
  m_begin = 0;
  m_end = static_cast<size_t>(got);
  m_left -= got;
  if (got == 0) m_file.Close();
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
    } else if (m_file.open()) {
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
