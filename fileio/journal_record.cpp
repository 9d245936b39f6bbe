// The intent record's text and the run tags in hidden names, on every
// system: written and read strictly (journal.h, leftovers.h); the moves and
// the processes are the system's (journal.cpp and leftovers.cpp on POSIX,
// win32/journal_win32.cpp and win32/leftovers_win32.cpp on Windows).
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/journal.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

// The size bound of journal.h; ParseJournal tests it before it splits the text, so an oversized
// text costs no further work.
constexpr size_t kMaxRecordBytes = kMaxJournalBytes;

// Whether the half-open range from..to is all digits. An empty range fails, so a tag with no pid
// or no start is refused; twenty digits is the length of the largest 64-bit number.
bool Digits(const std::string& text, size_t from, size_t to) {
  if (from >= to || to - from > 20) return false;
  for (size_t i = from; i < to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

constexpr const char* kFirstLine = "vamor journal 1";
// More than any set or folder holds; a record past these is refused unread.
constexpr size_t kMaxEntries = 1000000;

// One component of a path and nothing more: joined to a folder, such a name cannot lead out of it.
// A NUL can arrive as %00 in a record and would cut the name short in a C call.
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos
#ifdef _WIN32
         // Windows takes either separator, and a drive's colon.
         && name.find('\\') == std::string::npos && name.find(':') == std::string::npos
#endif
      ;
}

// A name's bytes as they stand in the record: printable ASCII but '%'
// itself, every other byte as %XX.
std::string Escaped(const std::string& name) {
  std::string out;
  for (const unsigned char c : name) {
    // A space becomes %20 and a line feed %0A, so a name can break neither the line of its entry
    // nor the split at spaces.
    if (c > 0x20 && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Lower-case letters give -1, because Escaped writes its digits in upper case only.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The one spelling Escaped writes, and no other.
bool Unescaped(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must be there: in "%4" i + 2 is 2, equal to the size, and it is refused; "%0A"
      // with size 3 passes.
      if (i + 2 >= text.size()) return false;
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      // "%41" would give 'A', which Escaped writes plainly. Refusing it leaves each name a single
      // spelling.
      if (b > 0x20 && b < 0x7f && b != '%') return false;
      *name += static_cast<char>(b);
      i += 2;
    } else if (c > 0x20 && c < 0x7f) {
      *name += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return true;
}

// Accepts just what std::to_string writes for an unsigned number: no sign, no blanks, no leading
// zero ("0" passes, "007" does not).
bool WholeNumber(const std::string& text, unsigned long long* value) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // Twenty digits can still be too many: 99999999999999999999 sets ERANGE. A successful strtoull
  // leaves errno alone, so an older error must be cleared first.
  errno = 0;
  *value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Eight lower-case hex digits, padded with zeros; the parser compares this text and not a number,
// so the format must stay the same on both sides.
std::string Crc32Of(const std::string& text) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
  return hex;
}

// Splits "KEY VALUE" at the first space.
bool Field(const std::string& line, const char* key, std::string* value) {
  const size_t n = std::strlen(key);
  // The value needs at least one character: "run " alone is refused. It may hold spaces itself:
  // "run 12 34" gives "12 34".
  if (line.compare(0, n, key) != 0 || line.size() <= n + 1 || line[n] != ' ') return false;
  *value = line.substr(n + 1);
  return true;
}

// A folder of the run's own: ".vamor-KIND-TAG-XXXXXX", its tag the record's run.
bool RunFolderName(const std::string& name, const RunId& run) {
  RunId owner;
  return PlainName(name) && name.compare(0, 7, ".vamor-") == 0 && OwnerOfName(name, &owner) &&
         owner.pid == run.pid && owner.start == run.start;
}

}  // namespace

// Pid 12 with start 34 gives "12-34", the form TagBetween takes apart again.
std::string TagOf(const RunId& run) { return std::to_string(run.pid) + "-" + std::to_string(run.start); }

namespace {

// Where the six characters that end a tagged name begin ("-XXXXXX" after the
// tag), npos when the name does not end so; nothing before from.
size_t SuffixOf(const std::string& name, size_t from) {
  // In ".vamor-12-34-abcdef" (19 characters, from 7) the '-' before the six characters stands at
  // 12, and 12 is returned.
  if (name.size() < from + 7 || name[name.size() - 7] != '-') return std::string::npos;
  for (size_t i = name.size() - 6; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return std::string::npos;
  }
  return name.size() - 7;
}

// The tag "PID-START" between at and suffix.
bool TagBetween(const std::string& name, size_t at, size_t suffix, RunId* owner) {
  // The first '-' parts pid from start. With at 7 and suffix 12 in ".vamor-12-34-abcdef" it is
  // found at 9: the pid is 7..9, the start 10..12. A further '-' before suffix fails the digit
  // test.
  const size_t dash = name.find('-', at);
  if (dash == std::string::npos || dash >= suffix || !Digits(name, at, dash) || !Digits(name, dash + 1, suffix)) {
    return false;
  }
  // No substring is needed: the conversion stops by itself at the '-' after the digits.
  owner->pid = std::strtol(name.c_str() + at, nullptr, 10);
  owner->start = std::strtoull(name.c_str() + dash + 1, nullptr, 10);
  // RunAlive calls pid 0 dead, so a name accepted with it would be open to removal by a sweep.
  return owner->pid > 0;
}

// After from, the end of a kind of lower-case letters and its '-' (from
// itself when there is none).
size_t AfterKind(const std::string& name, size_t from, size_t suffix) {
  size_t at = from;
  while (at < suffix && std::islower(static_cast<unsigned char>(name[at]))) ++at;
  // From 7 in ".vamor-stage-12-34-abcdef" the letters end at 12 and the tag begins at 13. A tag
  // without a kind begins with a digit, so from comes back unchanged.
  return at < suffix && name[at] == '-' && at > from ? at + 1 : from;
}

}  // namespace

// Finds the marker, then works from both ends: SuffixOf fixes where the tag stops, AfterKind where
// it starts, and TagBetween reads what lies between.
bool OwnerOfName(const std::string& name, RunId* owner) {
  if (name.size() < 2 || name[0] != '.') return false;
  // ".vamor-KIND-TAG-XXXXXX" or ".NAME.vamor-TAG-XXXXXX": the marker, an
  // optional kind of lower-case letters, then the tag and six characters.
  size_t marker = name.compare(0, 7, ".vamor-") == 0 ? 7 : std::string::npos;
  if (marker == std::string::npos) {
    // The last marker counts, because NAME may contain ".vamor-" itself.
    const size_t found = name.rfind(".vamor-");
    if (found == std::string::npos || found == 0) return false;
    marker = found + 7;
  }
  const size_t suffix = SuffixOf(name, marker);
  return suffix != std::string::npos && TagBetween(name, AfterKind(name, marker, suffix), suffix, owner);
}

bool OwnerOfTempName(const std::string& name, RunId* owner) {
  // "vamor-", the kind (not optional here), "-", the tag and six characters.
  if (name.compare(0, 6, "vamor-") != 0) return false;
  const size_t suffix = SuffixOf(name, 6);
  if (suffix == std::string::npos) return false;
  const size_t at = AfterKind(name, 6, suffix);
  // AfterKind gives back 6 when it finds no kind, so "vamor-12-34-abcdef" is refused here.
  return at > 6 && TagBetween(name, at, suffix, owner);
}

// ParseJournal finds the six head lines by their position, so their order is part of the format.
// The word in what goes out unescaped and must be one of those the parser accepts.
std::string FormatJournal(const Journal& j) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "run " + std::to_string(j.run.pid) + " " + std::to_string(j.run.start) + "\n";
  text += "what " + j.what + "\n";
  text += "staging " + Escaped(j.staging) + "\n";
  text += "aside " + Escaped(j.aside) + "\n";
  text += "entries " + std::to_string(j.entries.size()) + "\n";
  for (const JournalEntry& e : j.entries) {
    text += std::string(e.fresh ? "new" : "-") + " " + (e.old ? "old" : "-") + " " + Escaped(e.name) + "\n";
  }
  // The checksum covers everything written so far, the line feed of the last entry included.
  text += "crc32 " + Crc32Of(text) + "\n";
  return text;
}

// Fills a local Journal and hands it over only at the end: on refusal *journal is untouched and
// *why says what was wrong. Each refusal uses the comma operator to set *why and yield false.
bool ParseJournal(const std::string& text, Journal* journal, std::string* why) {
  Journal j;
  if (text.size() > kMaxRecordBytes) return (*why = "larger than any record"), false;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Every line ends with a line feed, the last one too, so a record broken off in the middle of
    // a line is noticed here.
    if (end == std::string::npos) return (*why = "its last line is cut"), false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Six head lines and the checksum make seven, the length of a record without entries.
  if (lines.size() < 7 || lines[0] != kFirstLine) return (*why = "it does not begin as a record"), false;
  const std::string& last = lines.back();
  std::string value;
  if (!Field(last, "crc32", &value)) return (*why = "it does not end with its checksum"), false;
  // Takes off the last line and its line feed, 14 + 1 bytes for a well-formed checksum line, which
  // leaves the very bytes FormatJournal summed.
  if (value != Crc32Of(text.substr(0, text.size() - last.size() - 1))) return (*why = "its checksum differs"), false;
  std::string field;
  unsigned long long pid = 0;
  unsigned long long start = 0;
  if (!Field(lines[1], "run", &field)) return (*why = "no run"), false;
  const size_t space = field.find(' ');
  // The upper bound keeps the pid within a long even where that has 32 bits, so the cast below
  // loses nothing.
  if (space == std::string::npos || !WholeNumber(field.substr(0, space), &pid) ||
      !WholeNumber(field.substr(space + 1), &start) || pid == 0 || pid > 0x7fffffff) {
    return (*why = "its run is no pid and start time"), false;
  }
  j.run.pid = static_cast<long>(pid);
  j.run.start = start;
  if (!Field(lines[2], "what", &j.what) || (j.what != "backup" && j.what != "restore" && j.what != "extract" && j.what != "repair" &&
                                              j.what != "protect")) {
    return (*why = "it names no replacement vamor makes"), false;
  }
  // Needs j.run, read above: the folder's tag must be that of the run the record names.
  if (!Field(lines[3], "staging", &field) || !Unescaped(field, &j.staging) || !RunFolderName(j.staging, j.run)) {
    return (*why = "its staging folder is no folder of that run's"), false;
  }
  if (!Field(lines[4], "aside", &field) || !Unescaped(field, &j.aside) || !RunFolderName(j.aside, j.run) ||
      j.aside == j.staging) {
    return (*why = "its folder of old files is no folder of that run's"), false;
  }
  unsigned long long count = 0;
  // Ten lines must announce three entries: six head lines and the checksum are not counted.
  if (!Field(lines[5], "entries", &field) || !WholeNumber(field, &count) || count > kMaxEntries ||
      count != lines.size() - 7) {
    return (*why = "its count of entries is not the entries it holds"), false;
  }
  std::set<std::string> seen;
  for (size_t i = 6; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    JournalEntry e;
    if (line.size() < 5) return (*why = "entry " + std::to_string(i - 5) + " is cut"), false;
    const size_t first = line.find(' ');
    // Two spaces divide the line into three parts. A third would fall into the name, where
    // Unescaped refuses it.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return (*why = "entry " + std::to_string(i - 5) + " is cut"), false;
    const std::string fresh = line.substr(0, first);
    const std::string old = line.substr(first + 1, second - first - 1);
    // "- -" would neither bring a new file nor take an old one away, so it is no entry.
    if ((fresh != "new" && fresh != "-") || (old != "old" && old != "-") || (fresh == "-" && old == "-")) {
      return (*why = "entry " + std::to_string(i - 5) + " says neither what comes nor what goes"), false;
    }
    e.fresh = fresh == "new";
    e.old = old == "old";
    RunId owner;
    // A name with any run's tag is refused, so an entry cannot stand for a staging folder or a
    // temporary file.
    if (!Unescaped(line.substr(second + 1), &e.name) || !PlainName(e.name) || OwnerOfName(e.name, &owner) ||
        e.name == j.staging || e.name == j.aside) {
      return (*why = "entry " + std::to_string(i - 5) + " is no plain name of the folder"), false;
    }
    // Compared after unescaping, as the names stand on disk.
    if (!seen.insert(e.name).second) return (*why = "'" + e.name + "' is named twice"), false;
    j.entries.push_back(e);
  }
  *journal = std::move(j);
  return true;
}

// The folder part of base is dropped: "/a/SET" gives ".SET.journal".
std::string SetJournalName(const std::string& base) { return "." + BaseName(base) + ".journal"; }

}  // namespace vamor::fileio
