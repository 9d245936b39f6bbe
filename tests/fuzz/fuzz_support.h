// What every fuzz target shares: a reader that takes an input apart, the
// process's scratch directory (the temporary directory points into it),
// snapshots of a directory tree, a quiet stand-in for the message boxes and
// the progress window that checks how they are used, and the check macro.
// Portable: the same targets run under libFuzzer and under replay_main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "msgbox/bound_ui.h"
#include "platform/ui.h"

namespace vamor::fuzz {

using Bytes = std::vector<uint8_t>;

// Prints where and what, then aborts: libFuzzer keeps the input as a crash,
// the replay fails.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(cond, what)                                                         \
  do {                                                                                 \
    if (!(cond)) ::vamor::fuzz::Fail(__FILE__, __LINE__, std::string(#cond ": ") + (what)); \
  } while (0)

// With VAMOR_FUZZ_VERBOSE set, prints one line about the input just run
// (what a replay of one input did); otherwise nothing.
void Note(const std::string& line);

// The 4-byte little-endian integers of the archive's files, and the six
// bytes that the formats' names and numbers trim, as the core has them.
using vamor::IsTrimmedSpace;
inline int32_t Le32(const uint8_t* p) { return vamor::LoadLe32(p); }

// Takes an input apart from the front; past its end every read gives zeros
// or nothing, so any input is a valid one.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte();
  uint16_t Le16();
  Bytes Take(size_t count);  // at most count bytes
  Bytes Rest();
  size_t left() const { return m_size - m_at; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A series of files packed into one input: every piece but the last is
// preceded by its length (2 bytes, little-endian, cut to what is left), the
// last takes the rest. count pieces are always produced.
std::vector<Bytes> SplitPieces(InputReader& in, int count);
// The inverse, for the seed generator.
Bytes PackPieces(const std::vector<Bytes>& pieces);

// The per-process scratch directory. Created on first use under
// $VAMOR_FUZZ_SCRATCH, else /dev/shm, else the system's temporary directory;
// the temporary directory of the code under test (TMPDIR, or TMP on
// Windows) is pointed at Path("tmp").
class Scratch {
 public:
  static Scratch& Get(const char* target);
  // Everything below the root removed; the root and tmp/ exist again.
  void Reset();
  std::string Path(const std::string& relative = "") const;
  const std::string& root() const { return m_root; }

 private:
  explicit Scratch(const std::string& root);
  std::string m_root;
};

// What a path in a snapshot is.
struct Node {
  enum Kind { kFile, kDirectory, kLink, kOther } kind = kOther;
  std::string bytes;  // a file's contents, a link's target
  friend bool operator==(const Node& a, const Node& b) { return a.kind == b.kind && a.bytes == b.bytes; }
  friend bool operator!=(const Node& a, const Node& b) { return !(a == b); }
};
// Every path below dir, relative to it with '/' between components; links
// are recorded, not followed.
using Tree = std::map<std::string, Node>;
Tree Snapshot(const std::string& dir);
// The differences between two snapshots, one line each ("" when equal).
std::string Diff(const Tree& expected, const Tree& actual);

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& bytes);
void MakeDir(const std::string& path);
// False where the platform has no symbolic links.
bool MakeLink(const std::string& target, const std::string& path);

// Quiet message sink and progress window. Checks as it goes that the window
// is opened at most once, that percentages come only while it is open, and
// that it is closed exactly once; records the messages.
class QuietUi final : public MessageSink, public ProgressUi {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    unsigned style;
  };
  QuietUi();
  ~QuietUi() override;
  QuietUi(const QuietUi&) = delete;
  QuietUi& operator=(const QuietUi&) = delete;

  // Yes/No questions get this answer (kIdYes or kIdNo).
  void AnswerQuestions(int answer) { m_question = answer; }
  // OK/Cancel prompts get OK until the same text has come this many times in
  // a row, then Cancel; so a prompt for a disk that never comes ends.
  void CancelAfterRepeats(int repeats) { m_repeats = repeats; }

  int Show(const char* text, const char* caption, unsigned style) override;
  void Open(const char* label) override;
  void Percent(int percent) override;
  void Close() override;

  const std::vector<Shown>& messages() const { return m_messages; }
  const std::vector<int>& percents() const { return m_percents; }
  bool opened() const { return m_opened; }
  // The window, if it was opened, was closed again.
  bool Balanced() const { return m_opened == m_closed; }

 private:
  std::vector<Shown> m_messages;
  std::vector<int> m_percents;
  int m_question = kIdNo;
  int m_repeats = 3;
  int m_sameInARow = 0;
  bool m_opened = false;
  bool m_closed = false;
};

}  // namespace vamor::fuzz

// The two entry points every target defines; libFuzzer or replay_main
// calls them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
