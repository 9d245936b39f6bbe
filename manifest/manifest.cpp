#include "manifest/manifest.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "archive/bundle_format.h"
#include "fileio/files.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "platform/fs.h"

namespace vamor {
namespace {

constexpr const char* kTitle = "# vamor checksum manifest, format ";
constexpr const char* kSelfKey = "# manifest ";
// A manifest is a few hundred bytes per file of a bundle; anything far
// larger is no manifest.
constexpr size_t kMaxManifestBytes = size_t{64} << 20;

// As the coreutils tools write a name holding a backslash, a line feed or a
// carriage return: the line begins with a backslash, and those three are
// written as \\, \n and \r.
std::string ChecksumLine(const Digest& digest, const std::string& name) {
  std::string escaped;
  bool escapes = false;
  for (const char c : name) {
    if (c == '\\' || c == '\n' || c == '\r') {
      escapes = true;
      escaped += '\\';
      escaped += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
    } else {
      escaped += c;
    }
  }
  return (escapes ? "\\" : "") + DigestHex(digest) + "  " + escaped + "\n";
}

bool Unescape(const std::string& text, std::string* name) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    const char c = text[i];
    if (c != '\\' && c != 'n' && c != 'r') return false;
    out += c == '\\' ? '\\' : c == 'n' ? '\n' : '\r';
  }
  *name = std::move(out);
  return true;
}

template <typename Int>
bool ParseInt(const std::string& text, Int* value) {
  if (text.empty() || text[0] == '+' || (text.size() > 1 && text[0] == '0')) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Format 2's member names: the bytes from '!' to '~' as they are, but '%';
// every other byte as %XX (upper-case hex); "-" for no bytes at all.
std::string EscapedName(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F && b != '%' && !(bytes.size() == 1 && b == '-')) {
      out += c;
    } else {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  return out;
}

// Only the text EscapedName writes.
bool UnescapedName(const std::string& text, std::string* bytes) {
  if (text == "-") {
    bytes->clear();
    return true;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigitValue(text[i + 1]);
    const int low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (EscapedName(out) != text) return false;
  *bytes = std::move(out);
  return true;
}

std::string ModeText(const std::optional<unsigned>& mode) {
  if (!mode) return "-";
  char text[8];
  std::snprintf(text, sizeof text, "%o", *mode & 07777);
  return text;
}

bool ParseMode(const std::string& text, std::optional<unsigned>* mode) {
  if (text == "-") {
    mode->reset();
    return true;
  }
  unsigned value = 0;
  if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, 8);
  if (result.ec != std::errc() || result.ptr != end || value > 07777) return false;
  *mode = value;
  return true;
}

// A time: "-" (not recorded), "@SECONDS" (absolute), or "+N" / "-N", N
// seconds after or before the time of the line before.
std::string TimeText(const std::optional<int64_t>& time, const std::optional<int64_t>& before, bool standAlone) {
  if (!time) return "-";
  if (standAlone || !before) return "@" + std::to_string(*time);
  const int64_t delta = *time - *before;
  return (delta >= 0 ? "+" : "") + std::to_string(delta);
}

bool ParseTime(const std::string& text, const std::optional<int64_t>& before, std::optional<int64_t>* time) {
  if (text == "-") {
    time->reset();
    return true;
  }
  if (text.size() < 2) return false;
  const std::string digits = text.substr(text[0] == '@' || text[0] == '+' ? 1 : 0);
  if (text[0] == '+' && digits[0] == '-') return false;
  int64_t value = 0;
  if (digits == "-0" || !ParseInt(digits[0] == '-' ? digits.substr(1) : digits, &value)) return false;
  if (digits[0] == '-') value = -value;
  if (text[0] == '@') {
    if (value > kMaxRecordedTime || value < -kMaxRecordedTime) return false;
    *time = value;
    return true;
  }
  // Two recorded times are at most twice the range apart.
  if (value > 2 * kMaxRecordedTime || value < -2 * kMaxRecordedTime) return false;
  if ((text[0] != '+' && text[0] != '-') || !before) return false;
  const int64_t sum = *before + value;
  if (sum > kMaxRecordedTime || sum < -kMaxRecordedTime) return false;
  *time = sum;
  return true;
}

// The bytes two names share from their start.
size_t SharedLength(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Format 2's member lines, each a few dozen bytes: every
// kStandAloneInterval-th one (the first included) takes nothing from the
// line before, so that a damaged line costs the names and times of at most
// that many.
constexpr size_t kStandAloneInterval = 64;

// Reads the lines of a manifest in the order FormatManifest writes them.
// Each line is taken on its own: one that cannot be read is noted (the
// first few, by line number) and the reading goes on, so that a damaged
// manifest still gives every line that is whole.
class Parser {
 public:
  Parser(const std::string& text, Manifest* out) : m_text(text), m_out(out) {}

  // False only for text that is no manifest of a format this vamor reads.
  bool Run(std::string* why) {
    SelfCheck();
    while (Next()) {
      if (m_line.empty() || m_line[0] != '#') {
        if (m_titleSeen) {
          Note("a checksum line after the comments");
        } else {
          VolumeLine();
        }
      } else if (!m_titleSeen) {
        if (!Title(why)) return false;
      } else {
        Comment();
      }
    }
    m_lineNumber = 0;
    if (!m_titleSeen) {
      *why = (m_damage.empty() ? "" : m_damage + "; ") + "no line says which format it is";
      return false;
    }
    Manifest& m = *m_out;
    size_t known = 0;
    for (const ManifestVolume& v : m.volumes) known += v.known;
    if (known == 0) {
      *why = (m_damage.empty() ? "" : m_damage + "; ") + "it lists no volume";
      return false;
    }
    for (const auto& [place, size] : m_sizes) {
      if (place > m.volumes.size()) Note("a volume size out of place");
    }
    if (m_volumeCountSeen && m_volumeCount != m.volumes.size()) {
      Note("it announces " + std::to_string(m_volumeCount) + " volumes and has " + std::to_string(m.volumes.size()) +
           " checksum lines");
    }
    for (size_t i = 0; i < m.volumes.size(); ++i) {
      const auto it = m_sizes.find(i + 1);
      if (it != m_sizes.end()) {
        m.volumes[i].size = it->second;
      } else {
        m.volumes[i].size = -1;
        Note("the size of volume " + std::to_string(i + 1) + " is missing");
      }
    }
    if (!m_totalSeen) Note("the total-size line is missing");
    if (!m_streamSeen) Note("the stream line is missing");
    if (m_streamSeen && m.format >= 2 && (m_streamWords == 3) != m.bundle) {
      Note(m.bundle ? "a bundle's stream line with a digest" : "a single file's stream line without its digest");
      m_streamSeen = false;
    }
    m.totalKnown = m_totalSeen;
    m.streamKnown = m_streamSeen;
    if (m.bundle && m_memberCount != m.members.size()) {
      Note("it announces " + std::to_string(m_memberCount) + " members and lists " + std::to_string(m.members.size()));
      while (m.members.size() < m_memberCount && m.members.size() < kMaxPlaceholders) {
        ManifestMember lost;
        lost.known = false;
        lost.size = -1;
        m.members.push_back(lost);
      }
    }
    if (m_notes > kNotesShown) m_damage += "; " + std::to_string(m_notes - kNotesShown) + " more";
    m.damage = m_damage;
    return true;
  }

 private:
  static constexpr int kNotesShown = 3;
  // Placeholders for lines lost at the end, at most: a damaged count must
  // not make the reader hold millions of them.
  static constexpr size_t kMaxPlaceholders = size_t{1} << 20;

  void Note(const std::string& what) {
    ++m_notes;
    if (m_notes > kNotesShown) return;
    if (!m_damage.empty()) m_damage += "; ";
    m_damage += (m_lineNumber > 0 ? "line " + std::to_string(m_lineNumber) + ": " : "") + what;
  }

  // The last line holds the digest of every byte before it. When it is
  // missing or does not match, every line is read and the damage noted.
  void SelfCheck() {
    m_bodyEnd = m_text.size();
    if (m_text.empty() || m_text.back() != '\n') {
      Note("it does not end with a complete line: it was cut");
      const size_t start = m_text.rfind('\n');
      m_bodyEnd = start == std::string::npos ? 0 : start + 1;  // the cut line is no line
      Note("its closing checksum line is missing");
      return;
    }
    const size_t start = m_text.rfind('\n', m_text.size() - 2);
    const size_t lastStart = start == std::string::npos ? 0 : start + 1;
    const std::string last = m_text.substr(lastStart, m_text.size() - 1 - lastStart);
    Digest recorded{};
    if (last.compare(0, std::strlen(kSelfKey), kSelfKey) != 0 ||
        !DigestFromHex(last.substr(std::strlen(kSelfKey)), &recorded)) {
      Note("its closing checksum line is missing: it was cut or edited");
      return;
    }
    m_bodyEnd = lastStart;
    if (Sha256Of(m_text.data(), m_bodyEnd) != recorded) {
      Note("it was changed after it was written (its own checksum does not match)");
    }
  }

  bool Next() {
    if (m_at >= m_bodyEnd) return false;
    const size_t end = m_text.find('\n', m_at);
    m_line = m_text.substr(m_at, end - m_at);
    m_at = end + 1;
    ++m_lineNumber;
    return true;
  }

  // A volume line that cannot be read keeps its place: the volume is
  // unknown, the ones after it keep theirs.
  void VolumeLine() {
    const bool escaped = !m_line.empty() && m_line[0] == '\\';
    const std::string line = escaped ? m_line.substr(1) : m_line;
    ManifestVolume v;
    if (line.size() < 67 || !DigestFromHex(line.substr(0, 64), &v.digest) || line.compare(64, 2, "  ") != 0) {
      Note("not a checksum line");
      v = ManifestVolume{};
      v.known = false;
    } else {
      v.name = line.substr(66);
      if (escaped && !Unescape(v.name, &v.name)) {
        Note("a name with a broken escape");
        v.known = false;
      }
    }
    m_out->volumes.push_back(v);
  }

  bool Title(std::string* why) {
    int format = 0;
    const std::string before = m_damage.empty() ? "" : m_damage + "; ";
    if (m_line.compare(0, std::strlen(kTitle), kTitle) != 0 ||
        !ParseInt(m_line.substr(std::strlen(kTitle)), &format)) {
      *why = before + "line " + std::to_string(m_lineNumber) + ": no line says which format it is";
      return false;
    }
    if (format < kOldestManifestFormat || format > kManifestFormat) {
      *why = before + "line " + std::to_string(m_lineNumber) + ": format " + std::to_string(format) +
             ", this vamor reads formats " + std::to_string(kOldestManifestFormat) + " to " +
             std::to_string(kManifestFormat);
      return false;
    }
    m_out->format = format;
    m_titleSeen = true;
    return true;
  }

  void Comment() {
    if (m_line.compare(0, 3, "#m ") == 0) {
      if (m_out->format >= 2 && m_out->bundle) return CompactMember();
      return Note("an unknown or malformed comment");
    }
    const std::vector<std::string> w = Words(m_line);
    if (w.size() < 2 || w[0] != "#") return Note("an unknown comment");
    const std::string& key = w[1];
    if (key == "volumes" && w.size() == 3 && ParseInt(w[2], &m_volumeCount)) {
      m_volumeCountSeen = true;
      return;
    }
    if (key == "volume" && w.size() == 4) {
      size_t place = 0;
      int64_t size = 0;
      if (ParseInt(w[2], &place) && place >= 1 && place <= kMaxPlaceholders && ParseInt(w[3], &size) &&
          m_sizes.count(place) == 0) {
        m_sizes[place] = size;
        return;
      }
      return Note("a volume size out of place");
    }
    if (key == "total-size" && w.size() == 3 && ParseInt(w[2], &m_out->totalSize)) {
      m_totalSeen = true;
      return;
    }
    if (key == "stream" && !m_streamSeen && StreamLine(w)) {
      m_streamSeen = true;
      return;
    }
    if (key == "members" && w.size() == 3 && !m_out->bundle && ParseInt(w[2], &m_memberCount)) {
      m_out->bundle = true;
      return;
    }
    if (key == "member" && m_out->bundle && m_out->format < 2) {
      ManifestMember m;
      if (w.size() == 5 && DigestFromHex(w[2], &m.digest) && ParseInt(w[3], &m.size) && m.size >= 0 &&
          (w[4] == "-" || (BytesFromHex(w[4], &m.name) && !m.name.empty()))) {
        m_out->members.push_back(m);
        return;
      }
      // The member keeps its place; its size too when that can be read.
      m = ManifestMember{};
      m.known = false;
      if (w.size() < 4 || !ParseInt(w[3], &m.size) || m.size < 0) m.size = -1;
      m_out->members.push_back(m);
      return Note("a malformed member line, which cannot be read");
    }
    Note("an unknown or malformed comment");
  }

  // "# stream SIZE HEX" (format 1); "# stream SIZE" for a bundle and
  // "# stream SIZE HEX MODE TIME" for a single file (format 2): which of the
  // two it is, is held to the members line at the end.
  bool StreamLine(const std::vector<std::string>& w) {
    if (w.size() < 3 || !ParseInt(w[2], &m_out->streamSize)) return false;
    if (m_out->format < 2) return w.size() == 4 && DigestFromHex(w[3], &m_out->stream);
    m_streamWords = w.size();
    if (w.size() == 3) return true;
    return w.size() == 6 && DigestFromHex(w[3], &m_out->stream) && ParseMode(w[4], &m_out->file.mode) &&
           ParseTime(w[5], std::nullopt, &m_out->file.mtime);
  }

  // "#m B64 SIZE MODE TIME SHARED NAME", single spaces, nothing else. A
  // line that takes its name's start or its time from the line before is
  // known only while that one is; every kStandAloneInterval-th line takes
  // nothing, so a damaged line costs at most the lines up to the next one
  // that stands alone.
  void CompactMember() {
    std::vector<std::string> w;
    size_t at = 3;
    while (w.size() < 6) {
      const size_t space = m_line.find(' ', at);
      if (space == std::string::npos) break;
      w.push_back(m_line.substr(at, space - at));
      at = space + 1;
    }
    const ManifestMember* before = m_out->members.empty() ? nullptr : &m_out->members.back();
    ManifestMember m;
    size_t shared = 0;
    std::string rest;
    // The rest is the name; of a line cut short, the field the cut left.
    bool read = w.size() == 5;
    w.push_back(m_line.substr(at));
    if (read) {
      read = DigestFromBase64(w[0], &m.digest) && ParseInt(w[1], &m.size) && m.size >= 0 &&
             ParseMode(w[2], &m.kept.mode) && ParseInt(w[4], &shared) && UnescapedName(w[5], &rest);
    }
    // A line standing alone gives its whole name and an absolute time (or
    // none); any other leans on the line before.
    const bool leans = read && (shared > 0 || (w[3].size() > 1 && (w[3][0] == '+' || w[3][0] == '-')));
    const bool leansOnDamaged = leans && before && !before->known;
    if (leansOnDamaged) {
      read = false;
      Note("a member line that takes its name or time from a damaged one before it");
    } else if (read) {
      read = ParseTime(w[3], before ? before->kept.mtime : std::nullopt, &m.kept.mtime) &&
             (shared == 0 || (before && shared <= before->name.size()));
      if (!read) Note("a malformed member line, which cannot be read");
    } else {
      Note("a malformed member line, which cannot be read");
    }
    if (!read) {
      // The member keeps its place; its size too when that can be read,
      // and its digest and mode, which no other line touches.
      ManifestMember lost;
      lost.known = false;
      if (w.size() < 2 || !ParseInt(w[1], &lost.size) || lost.size < 0) lost.size = -1;
      if (lost.size >= 0 && DigestFromBase64(w[0], &lost.digest)) {
        lost.partly = true;
        if (w.size() < 3 || !ParseMode(w[2], &lost.kept.mode)) lost.kept.mode.reset();
        if (leansOnDamaged && shared + rest.size() <= static_cast<size_t>(kBundleNameSize)) {
          // Only a line before it is damaged: its name ends as it says.
          lost.nameEnd = rest;
          lost.nameLength = shared + rest.size();
        }
        // Its time, when absolute or relative to a time still known.
        if (w.size() < 4 || !ParseTime(w[3], before ? before->kept.mtime : std::nullopt, &lost.kept.mtime)) {
          lost.kept.mtime.reset();
        }
      }
      m_out->members.push_back(std::move(lost));
      return;
    }
    m.name = (before ? before->name.substr(0, shared) : std::string()) + rest;
    m_out->members.push_back(std::move(m));
  }

  const std::string& m_text;
  Manifest* m_out;
  size_t m_bodyEnd = 0;
  size_t m_at = 0;
  int m_lineNumber = 0;
  std::string m_line;
  bool m_titleSeen = false;
  bool m_totalSeen = false;
  bool m_streamSeen = false;
  size_t m_streamWords = 0;  // format 2: the words of the stream line
  bool m_volumeCountSeen = false;
  size_t m_volumeCount = 0;
  std::map<size_t, int64_t> m_sizes;  // by place
  size_t m_memberCount = 0;
  int m_notes = 0;
  std::string m_damage;
};

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

bool ManifestMember::NameFits(const std::string& gbkName) const {
  if (known) return gbkName == name;
  if (!partly) return false;
  return nameLength == 0 || (gbkName.size() == nameLength &&
                             gbkName.compare(gbkName.size() - nameEnd.size(), nameEnd.size(), nameEnd) == 0);
}

std::string ManifestPathFor(const std::string& base) { return base + ".SHA256"; }

std::string FileNameOf(const std::string& path) {
  // Windows takes '/' as a separator too.
  const size_t separator = path.find_last_of(platform::kPathSeparator == '\\' ? "\\/" : "/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

namespace {

// The manifest's text handed to write a piece at a time, the closing line
// (the digest of all that comes before it) last: a manifest of many
// members is never held whole as text.
template <typename Write>
void EmitManifest(const Manifest& m, Write&& write) {
  constexpr size_t kPiece = 64 * 1024;
  std::string text;
  text.reserve(kPiece + 512);
  Sha256 sha;
  const auto handOn = [&](bool last) {
    if (!last && text.size() < kPiece) return;
    sha.Update(text.data(), text.size());
    if (last) text += kSelfKey + DigestHex(sha.Finish()) + "\n";
    write(text);
    text.clear();
  };
  for (const ManifestVolume& v : m.volumes) {
    text += ChecksumLine(v.digest, v.name);
    handOn(false);
  }
  text += kTitle + std::to_string(m.format) + "\n";
  text += "# volumes " + std::to_string(m.volumes.size()) + "\n";
  for (size_t i = 0; i < m.volumes.size(); ++i) {
    text += "# volume " + std::to_string(i + 1) + " " + std::to_string(m.volumes[i].size) + "\n";
    handOn(false);
  }
  text += "# total-size " + std::to_string(m.totalSize) + "\n";
  text += "# stream " + std::to_string(m.streamSize);
  if (m.HasStreamDigest()) text += " " + DigestHex(m.stream);
  if (m.format >= 2 && !m.bundle) text += " " + ModeText(m.file.mode) + " " + TimeText(m.file.mtime, std::nullopt, true);
  text += "\n";
  if (m.bundle) {
    text += "# members " + std::to_string(m.members.size()) + "\n";
    for (size_t i = 0; i < m.members.size(); ++i) {
      const ManifestMember& member = m.members[i];
      if (m.format < 2) {
        const std::string name = member.name.empty() ? "-" : HexOf(member.name.data(), member.name.size());
        text += "# member " + DigestHex(member.digest) + " " + std::to_string(member.size) + " " + name + "\n";
        handOn(false);
        continue;
      }
      const ManifestMember* before = i % kStandAloneInterval == 0 ? nullptr : &m.members[i - 1];
      const size_t shared = before ? SharedLength(before->name, member.name) : 0;
      text += "#m " + DigestBase64(member.digest) + " " + std::to_string(member.size) + " " +
              ModeText(member.kept.mode) + " " +
              TimeText(member.kept.mtime, before ? before->kept.mtime : std::nullopt, !before) + " " +
              std::to_string(shared) + " " + EscapedName(member.name.substr(shared)) + "\n";
      handOn(false);
    }
  }
  handOn(true);
}

}  // namespace

std::string FormatManifest(const Manifest& m) {
  std::string text;
  EmitManifest(m, [&text](const std::string& piece) { text += piece; });
  return text;
}

bool ParseManifest(const std::string& text, Manifest* manifest, std::string* why) {
  Manifest parsed;
  if (!Parser(text, &parsed).Run(why)) return false;
  if (parsed.Damaged()) {
    *why = parsed.damage;
    return false;
  }
  *manifest = std::move(parsed);
  return true;
}

bool ParseManifestLines(const std::string& text, Manifest* manifest, std::string* why) {
  Manifest parsed;
  if (!Parser(text, &parsed).Run(why)) return false;
  *manifest = std::move(parsed);
  return true;
}

bool WriteManifestFile(const std::string& path, const Manifest& manifest, std::string* why) {
  // A temporary of the name earlier versions used, left by a run that was
  // cut short, is ours to remove.
  fileio::RemoveFile(path + ".tmp", true);
  // Written under a hidden name of this run's beside it, which a later run
  // removes if this one dies before the rename.
  fileio::ScratchFile scratch;
  if (!scratch.Create(fileio::DirName(path), fileio::BaseName(path))) {
    *why = "cannot create a temporary file beside " + path + ": " + scratch.error().reason();
    return false;
  }
  const std::string temporary = scratch.path();
  fileio::RemoveFile(temporary, true);  // the name is this run's: opened anew below
  FILE* file = fileio::OpenNew(temporary);
  if (!file) {
    *why = "cannot create " + temporary + ": " + ErrnoText();
    return false;
  }
  bool written = true;
  int writeErrno = 0;
  EmitManifest(manifest, [&](const std::string& piece) {
    if (written && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      written = false;
      writeErrno = errno;
    }
  });
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *why = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeErrno);
    return false;
  }
  // Synced before its rename over the old one, the folder after: the old
  // manifest or the new one whole, whatever comes.
  if (const fileio::FileError synced = fileio::PlaceSynced(temporary, path); synced.failed()) {
    *why = "cannot " + (synced.doing == "move" ? "rename " + temporary + " to " + path : synced.doing + " " + synced.path) +
           ": " + synced.reason();
    if (synced.doing == "sync the folder") scratch.Keep();  // renamed already
    return false;
  }
  scratch.Keep();
  return true;
}

ManifestFile ReadManifestFile(const std::string& path, Manifest* manifest, std::string* why) {
  fileio::SourceFile file;
  if (!file.Open(path, true)) {
    if (file.error().code == std::errc::no_such_file_or_directory) return ManifestFile::kMissing;
    *why = "cannot be read: " + file.error().reason();
    return ManifestFile::kDamaged;
  }
  std::string text;
  uint8_t buffer[8192];
  long got = 0;
  while ((got = file.Read(buffer, sizeof buffer)) > 0 && text.size() <= kMaxManifestBytes) {
    text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
  }
  if (got < 0) {
    *why = "cannot be read: " + file.error().reason();
    return ManifestFile::kDamaged;
  }
  if (text.size() > kMaxManifestBytes) {
    *why = "too large for a manifest";
    return ManifestFile::kDamaged;
  }
  if (!ParseManifestLines(text, manifest, why)) return ManifestFile::kDamaged;
  if (!manifest->Damaged()) return ManifestFile::kFound;
  *why = manifest->damage;
  return ManifestFile::kDamagedUsable;
}

}  // namespace vamor
