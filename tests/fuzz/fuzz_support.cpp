/*
 * Gives the fuzz targets their common ground: cutting raw input into values and pieces, one
 * scratch directory per process, pictures of a directory tree that can be compared, and a user
 * interface that answers by itself. A target typically resets the scratch directory, writes its
 * files, takes a Snapshot, runs the code under test, takes another and compares the two, with Diff
 * to describe what differs. A broken expectation ends in Fail, which aborts the process so that
 * the fuzzer keeps the input.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define VAMOR_FUZZ_PID _getpid()
#else
#include <unistd.h>
#define VAMOR_FUZZ_PID getpid()
#endif

namespace vamor::fuzz {
namespace fs = std::filesystem;

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

void Note(const std::string& line) {
  // Read once per process; the variable counts as set even when its value is empty.
  static const bool verbose = std::getenv("VAMOR_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "  %s\n", line.c_str());
}

// Past the end it gives 0 without moving, so an input of any length can be parsed.
uint8_t InputReader::Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

uint16_t InputReader::Le16() {
  // Read in a statement of its own because the operands of | have no fixed order of evaluation.
  // The bytes 34 12 give 0x1234.
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | Byte() << 8);
}

Bytes InputReader::Take(size_t count) {
  if (count > left()) count = left();
  Bytes bytes(m_data + m_at, m_data + m_at + count);
  m_at += count;
  return bytes;
}

Bytes InputReader::Rest() { return Take(left()); }

// Each piece but the last has a two-byte length before it; the last takes whatever remains. With
// count 2, the bytes 02 00 61 62 63 give "ab" and "c". A length beyond the end is cut short, so
// later pieces come out empty but are still there.
std::vector<Bytes> SplitPieces(InputReader& in, int count) {
  std::vector<Bytes> pieces;
  for (int k = 0; k + 1 < count; ++k) pieces.push_back(in.Take(in.Le16()));
  pieces.push_back(in.Rest());
  return pieces;
}

// The inverse of SplitPieces, given the same number of pieces. Only the last piece may be longer
// than 65535 bytes, as no length is stored for it.
Bytes PackPieces(const std::vector<Bytes>& pieces) {
  Bytes packed;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Bytes& piece = pieces[k];
    if (k + 1 < pieces.size()) {
      if (piece.size() > 0xFFFF) Fail(__FILE__, __LINE__, "piece too large to pack");
      packed.push_back(static_cast<uint8_t>(piece.size()));
      packed.push_back(static_cast<uint8_t>(piece.size() >> 8));
    }
    packed.insert(packed.end(), piece.begin(), piece.end());
  }
  return packed;
}

namespace {

std::string ScratchBase() {
  if (const char* chosen = std::getenv("VAMOR_FUZZ_SCRATCH"); chosen && *chosen) return chosen;
  std::error_code error;
#ifndef _WIN32
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
#endif
  return fs::temp_directory_path(error).string();
}

// Temporary files of code that asks the environment for their place then land below the scratch
// root, where Snapshot sees them.
void PointTemporaryDirectoryAt(const std::string& dir) {
#ifdef _WIN32
  _putenv_s("TMP", dir.c_str());
  _putenv_s("TEMP", dir.c_str());
#else
  setenv("TMPDIR", dir.c_str(), 1);
#endif
}

// Allocated and never freed, so the exit handler can still read it while static objects are being
// destroyed.
std::string* g_rootToRemove = nullptr;

// Runs on a normal exit only: abort skips atexit handlers, so after Fail the files stay on disk.
void RemoveRootAtExit() {
  if (!g_rootToRemove || std::getenv("VAMOR_FUZZ_KEEP")) return;
  std::error_code ignored;
  fs::remove_all(*g_rootToRemove, ignored);
}

}  // namespace

Scratch::Scratch(const std::string& root) : m_root(root) {}

// The first call fixes the directory; later calls return the same one and ignore target. The
// process id in the name keeps parallel runs apart.
Scratch& Scratch::Get(const char* target) {
  static std::unique_ptr<Scratch> scratch;
  if (!scratch) {
    const fs::path root = fs::path(ScratchBase()) / ("vamor-fuzz-" + std::string(target) + "-" +
                                                     std::to_string(VAMOR_FUZZ_PID));
    std::error_code error;
    fs::create_directories(root, error);
    if (error) Fail(__FILE__, __LINE__, "cannot create the scratch directory " + root.string());
    scratch.reset(new Scratch(root.string()));
    // Must come after ScratchBase, which may itself ask for the system's temporary directory.
    PointTemporaryDirectoryAt(scratch->Path("tmp"));
    g_rootToRemove = new std::string(root.string());
    std::atexit(RemoveRootAtExit);
    scratch->Reset();
  }
  return *scratch;
}

void Scratch::Reset() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(m_root, error)) {
    // Errors are ignored here because the count below finds anything that could not be removed.
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  fs::create_directory(Path("tmp"), error);
  // Exactly one entry, an empty tmp, may be left; a tmp that could not be created shows as a count
  // of 0.
  const auto left = std::distance(fs::directory_iterator(m_root, error), fs::directory_iterator());
  if (error || left != 1 || !fs::is_empty(Path("tmp"), error)) {
    Fail(__FILE__, __LINE__, "scratch directory not reset: " + m_root);
  }
}

std::string Scratch::Path(const std::string& relative) const {
  return relative.empty() ? m_root : m_root + "/" + relative;
}

namespace {

std::string ReadAll(const fs::path& path) {
  std::string bytes;
  FILE* file = std::fopen(path.string().c_str(), "rb");
  // A marker instead of a failure, so that one unreadable file does not end the snapshot.
  if (!file) return "<unreadable>";
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  if (text.size() > 64) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

const char* KindName(Node::Kind kind) {
  switch (kind) {
    case Node::kFile: return "file";
    case Node::kDirectory: return "directory";
    case Node::kLink: return "link";
    default: return "other";
  }
}

}  // namespace

Tree Snapshot(const std::string& dir) {
  Tree tree;
  std::error_code error;
  // With the slash included, the keys are paths below dir, such as "set/ARC", and dir itself has
  // no entry.
  const std::string prefix = fs::path(dir).generic_string() + "/";
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    Node node;
    // symlink_status looks at the link itself, so a link is recorded with its target text rather
    // than as the file it points to.
    const fs::file_status status = it->symlink_status(error);
    if (fs::is_symlink(status)) {
      node.kind = Node::kLink;
      node.bytes = fs::read_symlink(path, error).string();
    } else if (fs::is_directory(status)) {
      node.kind = Node::kDirectory;
    } else if (fs::is_regular_file(status)) {
      node.kind = Node::kFile;
      node.bytes = ReadAll(path);
    }
    // The part below dir, by plain string work: fs::relative would resolve
    // every component of every path.
    tree[path.generic_string().substr(prefix.size())] = node;
  }
  return tree;
}

// Empty when the trees agree. The first pass finds missing and changed paths, the second those
// that only actual has.
std::string Diff(const Tree& expected, const Tree& actual) {
  std::string diff;
  for (const auto& [path, node] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      diff += "missing " + std::string(KindName(node.kind)) + " " + Printable(path) + "\n";
    } else if (found->second != node) {
      diff += "changed " + Printable(path) + ": " + KindName(node.kind) + " '" + Printable(node.bytes) + "' became " +
              KindName(found->second.kind) + " '" + Printable(found->second.bytes) + "'\n";
    }
  }
  for (const auto& [path, node] : actual) {
    if (!expected.count(path)) {
      diff += "unexpected " + std::string(KindName(node.kind)) + " " + Printable(path) + " '" + Printable(node.bytes) +
              "'\n";
    }
  }
  return diff;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // The result of fclose counts too, since buffered bytes may reach the disk only then.
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    Fail(__FILE__, __LINE__, "cannot write " + path);
  }
}

void WriteFile(const std::string& path, const Bytes& bytes) { WriteFile(path, std::string(bytes.begin(), bytes.end())); }

void MakeDir(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Fail(__FILE__, __LINE__, "cannot create " + path);
}

// A relative target is resolved from the link's own folder: "../victim.txt" placed in tmp means
// victim.txt in the root. Callers must heed the result, as no link is made on Windows.
bool MakeLink(const std::string& target, const std::string& path) {
#ifdef _WIN32
  (void)target;
  (void)path;
  return false;
#else
  std::error_code error;
  fs::create_symlink(target, path, error);
  if (error) Fail(__FILE__, __LINE__, "cannot create the link " + path);
  return true;
#endif
}

// Registers itself as the global sink, and the destructor sets null instead of restoring an
// earlier one, so two must not live at once.
QuietUi::QuietUi() {
  SetMessageSink(this);
  SetProgressUi(this);
}

QuietUi::~QuietUi() {
  SetMessageSink(nullptr);
  SetProgressUi(nullptr);
}

int QuietUi::Show(const char* text, const char* caption, unsigned style) {
  // Compared before the push, while back() is still the previous message; the caption plays no
  // part.
  const bool same = !m_messages.empty() && m_messages.back().text == text;
  m_sameInARow = same ? m_sameInARow + 1 : 1;
  m_messages.push_back({text, caption, style});
  FUZZ_CHECK(m_messages.size() < 10000, "endless messages: " + std::string(text));
  // The low four bits of the style choose the buttons. With m_repeats at 3, an OK/Cancel message
  // repeated in a row gets OK, OK, then Cancel, which ends a retry loop.
  switch (style & 0xF) {
    case kMbYesNo: return m_question;
    case kMbOkCancel: return m_sameInARow >= m_repeats ? kIdCancel : kIdOk;
    default: return kIdOk;
  }
}

void QuietUi::Open(const char*) {
  // Close leaves m_opened set, so each QuietUi allows a single window, even after the first was
  // closed.
  FUZZ_CHECK(!m_opened, "the progress window was opened twice");
  m_opened = true;
}

void QuietUi::Percent(int percent) {
  FUZZ_CHECK(m_opened && !m_closed, "a percentage while no window is open");
  m_percents.push_back(percent);
}

void QuietUi::Close() {
  FUZZ_CHECK(m_opened && !m_closed, "the progress window was closed without being open");
  m_closed = true;
}

}  // namespace vamor::fuzz
