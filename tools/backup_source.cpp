#include "tools/backup_source.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "archive/bundle_format.h"
#include "common/text.h"
#include "fileio/paths.h"
#include "platform/threads.h"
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
// gbk: the conversions of the calling thread, made ready when first wanted.
std::string StoredName(const std::string& name, bool raw, std::optional<GbkNames>* gbk, std::string* stored) {
  if (raw) {
    *stored = name;
  } else {
    try {
      if (!*gbk) gbk->emplace();
      *stored = (*gbk)->ToGbk(name);
    } catch (const std::exception&) {
      return "the name has characters that GBK cannot hold (--name-encoding raw stores the bytes as they are)";
    }
    const std::string back = (*gbk)->FromGbk(*stored);
    if (back != name) return "the name would come back as " + Quoted(back);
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

constexpr const char* kPosixNames = "--names posix stores it; the set may then not restore on Windows";

void CheckSize(const std::string& path, int64_t size, SourceCheck* check) {
  if (size > kMaxStreamSize) {
    check->problems.push_back(Quoted(path) + ": " + std::to_string(size) + " bytes; " + SizeLimit());
  }
}

}  // namespace

namespace {

// What the check finds for one name of the folder: a file to store, or the
// text of a problem, a warning or an entry that cannot be read. Found on any
// thread; kept in name order.
struct Finding {
  enum class Kind { kFile, kProblem, kWarning, kUnreadable };
  Kind kind = Kind::kFile;
  std::string text;
  SourceFile file;
  std::string stored;  // the file's stored name; empty: its own
};

// Whether a name of plain ASCII characters is stored as its own bytes and
// comes back as them: the terminal's character set and GBK both hold ASCII
// as ASCII (as every set vamor meets does). Asked once per check, so that
// most names need no conversion of their own.
bool AsciiStoresItself() {
  std::string probe;
  for (int c = 1; c < 0x80; ++c) {
    if (c != '/') probe += static_cast<char>(c);
  }
  try {
    return ToGbk(probe) == probe && FromGbk(probe) == probe;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Finding Problem(std::string text) { return {Finding::Kind::kProblem, std::move(text), {}, {}}; }
Finding Warning(std::string text) { return {Finding::Kind::kWarning, std::move(text), {}, {}}; }
Finding Unreadable(std::string text) { return {Finding::Kind::kUnreadable, std::move(text), {}, {}}; }

Finding Examine(const std::string& dir, const std::string& name, const SourceOptions& options, bool asciiSame,
                std::optional<GbkNames>* gbk) {
  const std::string path = fileio::JoinPath(dir, name);
  FileStatus st = fileio::StatusOf(path, false);
  if (!st.exists()) return Unreadable(Quoted(path) + ": cannot be read: " + st.error.reason());
  const bool link = st.kind == FileKind::kSymlink;
  if (link && options.dereference && !(st = fileio::StatusOf(path, true)).exists()) {
    return Problem(Quoted(path) + ": a symbolic link that cannot be followed: " + st.error.reason());
  }
  if (st.directory()) {
    const std::string what = link ? "a symbolic link to a folder" : "a subfolder";
    if (options.flat) return Warning(Quoted(path) + ": " + what + ", left out (--flat)");
    return Problem(Quoted(path) + ": " + what + "; a set holds only a folder's own files (--flat leaves subfolders out)");
  }
  if (!st.regular()) {
    const std::string what = SpecialKind(st.kind);
    if (options.skipSpecial) return Warning(Quoted(path) + ": " + what + ", left out (--skip-special)");
    return Problem(Quoted(path) + ": " + what + "; a set holds only regular files (" +
                   (link ? "--dereference stores what it points to, " : "") + "--skip-special leaves it out)");
  }
  // Whether it can be read is asked without opening it: the stream opens
  // each file once, and holds it to what was found here.
  if (const fileio::FileError denied = fileio::CheckReadable(path); denied.failed()) {
    return Unreadable(Quoted(path) + ": cannot be read: " + denied.reason());
  }
  Finding found;
  SourceFile& file = found.file;
  file.name = name;
  const bool raw = options.rawNames || (asciiSame && IsAscii(name));
  const std::string why = StoredName(name, raw, gbk, &found.stored);
  if (!why.empty()) return Problem(Quoted(path) + ": " + why);
  // A name stored as its own bytes is held once.
  if (found.stored == name) found.stored = std::string();
  file.size = st.size;
  file.device = st.device;
  file.inode = st.inode;
  file.mode = st.mode;
  file.mtime = st.mtime;
  return found;
}

// Threads that examine a folder's names at most.
size_t CheckThreads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }

// Examines names[first, first + count) into findings on a few threads of
// its own (each name's status, open and conversion cost a few system calls,
// which overlap there); the findings keep the names' order.
void ExamineMany(const std::string& dir, const std::vector<std::string>& names, size_t first, size_t count,
                 const SourceOptions& options, bool asciiSame, std::vector<Finding>* findings) {
  findings->assign(count, Finding{});
  constexpr size_t kNamesPerThread = 256;
  const size_t threads = std::min<size_t>(CheckThreads(), (count + kNamesPerThread - 1) / kNamesPerThread);
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(std::max<size_t>(threads, 1));
  const auto work = [&](size_t t) {
    try {
      std::optional<GbkNames> gbk;
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        (*findings)[i] = Examine(dir, names[first + i], options, asciiSame, &gbk);
      }
    } catch (...) {
      errors[t] = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) {
      pool.emplace_back([&work, t] {
        platform::KeepSignalsAway();
        work(t);
      });
    }
  } catch (const std::system_error&) {
    // Fewer threads find the same.
  }
  work(0);
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace

std::string SourceCheck::PathOf(const SourceFile& file) const {
  return folder.empty() ? file.name : fileio::JoinPath(folder, file.name);
}

namespace {

// The check itself; its scratch (the listing, the lookups by name) goes
// when it returns.
SourceCheck CheckFolder(const std::string& dir, const SourceOptions& options) {
  SourceCheck check;
  check.folder = dir;
  std::vector<std::string> names;
  if (const fileio::FileError listed = fileio::ListNames(dir, &names); listed.failed()) {
    check.problems.push_back(Quoted(dir) + ": cannot be listed: " + listed.reason());
    return check;
  }
  std::sort(names.begin(), names.end());
  // What --exclude leaves out is not looked at.
  if (!options.exclude.empty()) {
    const size_t listed = names.size();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&options](const std::string& n) { return Excluded(n, options.exclude); }),
                names.end());
    check.excluded = listed - names.size();
  }

  // The files kept so far, found by their stored names (held once, in
  // check.files): two that would be stored under one name are refused.
  check.files.reserve(names.size());
  const auto storedOf = [&check](size_t i) { return std::string_view(check.StoredOf(check.files[i])); };
  const auto hash = [&storedOf](size_t i) { return std::hash<std::string_view>()(storedOf(i)); };
  const auto same = [&storedOf](size_t a, size_t b) { return storedOf(a) == storedOf(b); };
  std::unordered_set<size_t, decltype(hash), decltype(same)> byStoredName(names.size(), hash, same);
  const bool asciiSame = !options.rawNames && AsciiStoresItself();
  // The same files found by their names as Windows compares them.
  const auto foldedHash = [&check](size_t i) {
    return std::hash<std::string>()(WindowsFoldedName(check.StoredOf(check.files[i])));
  };
  const auto foldedSame = [&check](size_t a, size_t b) {
    return WindowsFoldedName(check.StoredOf(check.files[a])) == WindowsFoldedName(check.StoredOf(check.files[b]));
  };
  // The last file kept goes again, with its stored name.
  const auto dropLast = [&check] {
    if (check.files.back().storedAt != SourceFile::kOwnName) check.storedNames.pop_back();
    check.files.pop_back();
  };
  std::unordered_set<size_t, decltype(foldedHash), decltype(foldedSame)> byFoldedName(names.size(), foldedHash,
                                                                                      foldedSame);
  std::vector<std::string> posixOnly;          // stored though Windows cannot hold them
  // A window of names at a time, so that the findings held at once stay few.
  constexpr size_t kWindow = 4096;
  std::vector<Finding> findings;
  for (size_t first = 0; first < names.size(); first += kWindow) {
    ExamineMany(dir, names, first, std::min(kWindow, names.size() - first), options, asciiSame, &findings);
    for (Finding& found : findings) {
      if (found.kind == Finding::Kind::kProblem) {
        check.problems.push_back(std::move(found.text));
        continue;
      }
      if (found.kind == Finding::Kind::kWarning) {
        check.warnings.push_back(std::move(found.text));
        continue;
      }
      if (found.kind == Finding::Kind::kUnreadable) {
        // Refuses the backup, or with --skip-unreadable is left out, named.
        if (options.skipUnreadable) {
          check.unreadable.push_back(std::move(found.text) + ", left out (--skip-unreadable)");
        } else {
          check.problems.push_back(std::move(found.text) + " (--skip-unreadable leaves it out)");
        }
        continue;
      }
      check.files.push_back(std::move(found.file));
      if (!found.stored.empty()) {
        check.files.back().storedAt = static_cast<uint32_t>(check.storedNames.size());
        check.storedNames.push_back(std::move(found.stored));
      }
      const auto [firstOfName, fresh] = byStoredName.insert(check.files.size() - 1);
      if (!fresh) {
        check.problems.push_back(Quoted(check.PathOf(check.files[*firstOfName])) + " and " +
                                 Quoted(check.PathOf(check.files.back())) +
                                 ": both are stored under one name");
        dropLast();
        continue;
      }
      // What the DLL writes on Windows: a name that a Windows disk holds,
      // and no two that it takes for one.
      const SourceFile& file = check.files.back();
      std::string windows = WindowsNameProblem(check.StoredOf(file));
      const auto [twin, alone] = byFoldedName.insert(check.files.size() - 1);
      if (windows.empty() && !alone) {
        windows = "its name differs from " + Quoted(check.PathOf(check.files[*twin])) +
                  " only in case, and Windows takes the two for one";
      }
      if (!windows.empty()) {
        if (!options.posixNames) {
          check.problems.push_back(Quoted(check.PathOf(file)) + ": " + windows + " (" + kPosixNames + ")");
          // Its index goes from both lookups before the file goes.
          if (alone) byFoldedName.erase(check.files.size() - 1);
          byStoredName.erase(check.files.size() - 1);
          dropLast();
          continue;
        }
        posixOnly.push_back(Quoted(check.PathOf(file)) + ": " + windows);
      }
      CheckSize(check.PathOf(check.files.back()), check.files.back().size, &check);
      check.streamSize += kBundleEntryHeaderSize + check.files.back().size;
    }
  }
  findings = {};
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

}  // namespace

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

SourceCheck CheckSourceFolder(const std::string& dir, const SourceOptions& options) {
  SourceCheck check = CheckFolder(dir, options);
  // The check's scratch lies below the files it keeps, where the threads of
  // the road (each allocating from an arena of its own) would never use it
  // again (a dozen MB at 100,000 names).
  ReturnFreeMemory();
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
    SourceFile file;
    file.name = path;
    file.size = st.size;
    file.device = st.device;
    file.inode = st.inode;
    file.mtime = st.mtime;
    file.mode = st.mode;
    check.files.push_back(std::move(file));
  }
  return check;
}

// The read-ahead: threads that take the next small file in order, open it,
// hold it to its listing and read it whole into a buffer of a ring, which
// the stream hands out and gives back.
class BundleStream::ReadAhead {
 public:
  struct Slot {
    size_t index = 0;
    bool ready = false;
    bool whole = false;  // bytes holds the file; otherwise it is read by the stream
    std::string error;
    std::vector<uint8_t> bytes;
  };

  explicit ReadAhead(const SourceCheck& check) : m_check(check), m_files(check.files), m_slots(kReadAheadFiles) {}
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_room.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when no thread could be started.
  bool Start(size_t threads) {
    try {
      for (size_t t = 0; t < threads; ++t) {
        m_threads.emplace_back([this] {
          platform::KeepSignalsAway();
          Loop();
        });
      }
    } catch (const std::system_error&) {
      // Fewer threads read the same.
    }
    return !m_threads.empty();
  }

  // File i, once it has been looked at; valid until Release(i).
  const Slot& Wait(size_t i) {
    Slot& slot = m_slots[i % m_slots.size()];
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!(slot.ready && slot.index == i)) {
      // The threads are woken a few releases at a time: now they are wanted.
      m_room.notify_all();
      m_ready.wait(lock, [&] { return slot.ready && slot.index == i; });
    }
    return slot;
  }
  // The stream is done with file i: its slot may take the file
  // kReadAheadFiles after it.
  void Release(size_t i) {
    constexpr size_t kReleasesPerWake = 8;
    bool large = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_slots[i % m_slots.size()].ready = false;
      m_released = i + 1;
      large = m_released == m_largeEnd;
    }
    if (large) {
      m_room.notify_all();
    } else if (m_released % kReleasesPerWake == 0) {
      m_room.notify_one();
    }
  }

 private:
  void Loop() {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Never past a large file the stream is still to read: a file is read
        // ahead only once every file before it that the stream reads itself
        // is done, so that what changes while a large file is read is caught.
        m_room.wait(lock, [&] {
          return m_stop || m_next >= m_files.size() ||
                 (m_next < m_released + m_slots.size() && m_released >= m_largeEnd);
        });
        if (m_stop || m_next >= m_files.size()) return;
        i = m_next++;
        if (m_files[i].size > kWholeFileSize) m_largeEnd = i + 1;
      }
      // The slot is this thread's until it is ready: the stream has given
      // back the file that held it before.
      Slot& slot = m_slots[i % m_slots.size()];
      slot.index = i;
      try {
        Load(m_check.PathOf(m_files[i]), m_files[i], &slot);
      } catch (const std::exception& e) {
        slot.error = "'" + m_check.PathOf(m_files[i]) + "': cannot be read: " + e.what();
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot.ready = true;
      }
      m_ready.notify_one();
    }
  }

  // As the stream reads a file itself: held to its listing, one byte more
  // asked for than it should hold.
  static void Load(const std::string& shown, const SourceFile& f, Slot* slot) {
    slot->error.clear();
    slot->whole = false;
    if (f.size > kWholeFileSize) return;
    fileio::SourceFile file;
    if (!file.Open(shown, true)) {
      slot->error = "'" + shown + "': cannot be read: " + file.error().reason();
      return;
    }
    const FileStatus& st = file.status();
    if (st.device != f.device || st.inode != f.inode || st.size != f.size || !st.regular()) {
      slot->error = "'" + shown + "': changed while the backup ran";
      return;
    }
    const auto size = static_cast<size_t>(f.size);
    slot->bytes.resize(size + 1);
    size_t total = 0;
    while (total <= size) {
      const long got = file.Read(slot->bytes.data() + total, size + 1 - total);
      if (got < 0) {
        slot->error = "'" + shown + "': cannot be read: " + file.error().reason();
        return;
      }
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    if (total > size) {
      slot->error = "'" + shown + "': changed while the backup ran";
    } else if (total < size) {
      slot->error = "'" + shown + "': became shorter while the backup ran";
    } else {
      slot->bytes.resize(size);
      slot->whole = true;
    }
  }

  const SourceCheck& m_check;
  const std::vector<SourceFile>& m_files;
  std::vector<Slot> m_slots;
  std::mutex m_mutex;
  std::condition_variable m_ready;  // the stream: a slot is ready
  std::condition_variable m_room;   // the threads: a slot was given back, or stop
  size_t m_next = 0;      // the next file to read ahead
  size_t m_released = 0;  // files the stream has given back
  size_t m_largeEnd = 0;  // one past the last large file handed out
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

BundleStream::BundleStream(const SourceCheck& check)
    : m_check(check), m_files(check.files), m_buffer(kReadBufferSize) {
  const std::vector<SourceFile>& files = check.files;
  constexpr size_t kReadAheadThreads = 4;
  const bool small = std::any_of(files.begin(), files.end(), [](const SourceFile& f) { return f.size <= kWholeFileSize; });
  if (files.size() > 1 && small) {
    m_ahead = std::make_unique<ReadAhead>(check);
    if (!m_ahead->Start(kReadAheadThreads)) m_ahead.reset();
  }
}

BundleStream::~BundleStream() = default;

bool BundleStream::Fail(std::string why) {
  m_file.Close();
  m_error = std::move(why);
  return false;
}

bool BundleStream::OpenNext() {
  const size_t index = m_next++;
  const SourceFile& f = m_files[index];
  if (m_ahead) {
    const ReadAhead::Slot& slot = m_ahead->Wait(index);
    if (!slot.error.empty()) {
      std::string why = slot.error;
      m_ahead->Release(index);
      return Fail(std::move(why));
    }
    if (slot.whole) {
      const std::string& stored = m_check.StoredOf(f);
      EncodeBundleEntryHeader(static_cast<uint32_t>(f.size), stored.data(), stored.size(), m_header);
      m_headerLeft = sizeof m_header;
      m_data = slot.bytes.data();
      m_begin = 0;
      m_end = slot.bytes.size();
      m_left = 0;
      m_aheadHeld = true;
      return true;
    }
    m_aheadHeld = true;  // a large file, read here; given back once read
  }
  const std::string shown = m_check.PathOf(f);
  if (!m_file.Open(shown, true)) return Fail("'" + shown + "': cannot be read: " + m_file.error().reason());
  const FileStatus& st = m_file.status();
  if (st.device != f.device || st.inode != f.inode || st.size != f.size || !st.regular()) {
    return Fail("'" + shown + "': changed while the backup ran");
  }
  const std::string& stored = m_check.StoredOf(f);
  EncodeBundleEntryHeader(static_cast<uint32_t>(f.size), stored.data(), stored.size(), m_header);
  m_headerLeft = sizeof m_header;
  m_left = f.size;
  return true;
}

bool BundleStream::Fill() {
  // Named only when it fails.
  const auto shown = [this] { return m_check.PathOf(m_files[m_next - 1]); };
  // One byte more than is left: a file that has grown shows at its end.
  const size_t want = static_cast<size_t>(std::min<int64_t>(m_left + 1, static_cast<int64_t>(m_buffer.size())));
  const long got = m_file.Read(m_buffer.data(), want);
  if (got < 0) return Fail("'" + shown() + "': cannot be read: " + m_file.error().reason());
  if (got > m_left) return Fail("'" + shown() + "': changed while the backup ran");
  if (got == 0 && m_left > 0) return Fail("'" + shown() + "': became shorter while the backup ran");
  m_data = m_buffer.data();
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
      std::memcpy(to + given, m_data + m_begin, take);
      m_begin += take;
      given += take;
    } else if (m_file.open()) {
      Fill();
    } else if (m_aheadHeld) {
      m_ahead->Release(m_next - 1);
      m_aheadHeld = false;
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
