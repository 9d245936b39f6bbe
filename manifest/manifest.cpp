#include "manifest/manifest.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "fileio/files.h"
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
class Parser {
 public:
  Parser(const std::string& text, Manifest* out) : m_text(text), m_out(out) {}

  bool Run(std::string* why) {
    if (!SelfCheck(why)) return false;
    while (Next()) {
      if (m_line.empty() || m_line[0] != '#') {
        if (m_titleSeen) return Fail("a checksum line after the comments", why);
        if (!VolumeLine(why)) return false;
      } else if (!Comment(why)) {
        return false;
      }
    }
    if (!m_titleSeen) return Fail("no line says which format it is", why);
    if (m_volumeCount != m_out->volumes.size() || m_sizesSeen != m_out->volumes.size()) {
      return Fail("the volume count, sizes and checksum lines do not agree", why);
    }
    if (!m_totalSeen || !m_streamSeen) return Fail("the TotalSize or the stream line is missing", why);
    if (m_out->format >= 2 && (m_streamWords == 3) != m_out->bundle) {
      return Fail(m_out->bundle ? "a bundle's stream line with a digest" : "a single file's stream line without its digest",
                  why);
    }
    if (m_out->bundle && m_memberCount != m_out->members.size()) {
      return Fail("it announces " + std::to_string(m_memberCount) + " members and lists " +
                      std::to_string(m_out->members.size()),
                  why);
    }
    if (m_out->volumes.empty()) return Fail("it lists no volume", why);
    return true;
  }

 private:
  bool Fail(const std::string& what, std::string* why) const {
    *why = (m_lineNumber > 0 ? "line " + std::to_string(m_lineNumber) + ": " : "") + what;
    return false;
  }

  // The last line holds the digest of every byte before it.
  bool SelfCheck(std::string* why) {
    if (m_text.empty() || m_text.back() != '\n') return Fail("it does not end with a complete line", why);
    const size_t start = m_text.rfind('\n', m_text.size() - 2);
    m_bodyEnd = start == std::string::npos ? 0 : start + 1;
    const std::string last = m_text.substr(m_bodyEnd, m_text.size() - 1 - m_bodyEnd);
    Digest recorded{};
    if (last.compare(0, std::strlen(kSelfKey), kSelfKey) != 0 ||
        !DigestFromHex(last.substr(std::strlen(kSelfKey)), &recorded)) {
      return Fail("its closing checksum line is missing: it was cut or edited", why);
    }
    if (Sha256Of(m_text.data(), m_bodyEnd) != recorded) {
      return Fail("it was changed after it was written (its own checksum does not match)", why);
    }
    return true;
  }

  bool Next() {
    if (m_at >= m_bodyEnd) return false;
    const size_t end = m_text.find('\n', m_at);
    m_line = m_text.substr(m_at, end - m_at);
    m_at = end + 1;
    ++m_lineNumber;
    return true;
  }

  bool VolumeLine(std::string* why) {
    const bool escaped = !m_line.empty() && m_line[0] == '\\';
    const std::string line = escaped ? m_line.substr(1) : m_line;
    ManifestVolume v;
    if (line.size() < 67 || !DigestFromHex(line.substr(0, 64), &v.digest) || line.compare(64, 2, "  ") != 0) {
      return Fail("not a checksum line", why);
    }
    v.name = line.substr(66);
    if (escaped && !Unescape(v.name, &v.name)) return Fail("a name with a broken escape", why);
    m_out->volumes.push_back(v);
    return true;
  }

  bool Comment(std::string* why) {
    if (!m_titleSeen) {
      int format = 0;
      if (m_line.compare(0, std::strlen(kTitle), kTitle) != 0 ||
          !ParseInt(m_line.substr(std::strlen(kTitle)), &format)) {
        return Fail("no line says which format it is", why);
      }
      if (format < kOldestManifestFormat || format > kManifestFormat) {
        return Fail("format " + std::to_string(format) + ", this vamor reads formats " +
                        std::to_string(kOldestManifestFormat) + " to " + std::to_string(kManifestFormat),
                    why);
      }
      m_out->format = format;
      m_titleSeen = true;
      return true;
    }
    if (m_line.compare(0, 3, "#m ") == 0) {
      if (m_out->format >= 2 && m_out->bundle && CompactMember()) return true;
      return Fail("an unknown or malformed comment", why);
    }
    const std::vector<std::string> w = Words(m_line);
    if (w.size() < 2 || w[0] != "#") return Fail("an unknown comment", why);
    const std::string& key = w[1];
    if (key == "volumes" && w.size() == 3 && ParseInt(w[2], &m_volumeCount)) return true;
    if (key == "volume" && w.size() == 4) {
      size_t place = 0;
      if (!ParseInt(w[2], &place) || place != m_sizesSeen + 1 || place > m_out->volumes.size() ||
          !ParseInt(w[3], &m_out->volumes[place - 1].size)) {
        return Fail("a volume size out of place", why);
      }
      ++m_sizesSeen;
      return true;
    }
    if (key == "total-size" && w.size() == 3 && ParseInt(w[2], &m_out->totalSize)) {
      m_totalSeen = true;
      return true;
    }
    if (key == "stream" && !m_streamSeen && StreamLine(w)) {
      m_streamSeen = true;
      return true;
    }
    if (key == "members" && w.size() == 3 && !m_out->bundle && ParseInt(w[2], &m_memberCount)) {
      m_out->bundle = true;
      return true;
    }
    if (key == "member" && m_out->format >= 2) return Fail("an unknown or malformed comment", why);
    if (key == "member" && w.size() == 5 && m_out->bundle) {
      ManifestMember m;
      if (DigestFromHex(w[2], &m.digest) && ParseInt(w[3], &m.size) && m.size >= 0 &&
          (w[4] == "-" || (BytesFromHex(w[4], &m.name) && !m.name.empty()))) {
        m_out->members.push_back(m);
        return true;
      }
    }
    return Fail("an unknown or malformed comment", why);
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

  // "#m B64 SIZE MODE TIME SHARED NAME", single spaces, nothing else.
  bool CompactMember() {
    std::vector<std::string> w;
    size_t at = 3;
    while (w.size() < 6) {
      const size_t space = m_line.find(' ', at);
      if (space == std::string::npos) break;
      w.push_back(m_line.substr(at, space - at));
      at = space + 1;
    }
    if (w.size() != 5) return false;
    w.push_back(m_line.substr(at));
    ManifestMember m;
    const ManifestMember* before = m_out->members.empty() ? nullptr : &m_out->members.back();
    size_t shared = 0;
    std::string rest;
    if (!DigestFromBase64(w[0], &m.digest) || !ParseInt(w[1], &m.size) || m.size < 0 ||
        !ParseMode(w[2], &m.kept.mode) ||
        !ParseTime(w[3], before ? before->kept.mtime : std::nullopt, &m.kept.mtime) ||
        !ParseInt(w[4], &shared) || !UnescapedName(w[5], &rest)) {
      return false;
    }
    if (shared > 0 && (!before || shared > before->name.size())) return false;
    m.name = (before ? before->name.substr(0, shared) : std::string()) + rest;
    m_out->members.push_back(std::move(m));
    return true;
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
  size_t m_volumeCount = 0;
  size_t m_sizesSeen = 0;
  size_t m_memberCount = 0;
};

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string ManifestPathFor(const std::string& base) { return base + ".SHA256"; }

std::string FileNameOf(const std::string& path) {
  // Windows takes '/' as a separator too.
  const size_t separator = path.find_last_of(platform::kPathSeparator == '\\' ? "\\/" : "/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FormatManifest(const Manifest& m) {
  std::string text;
  for (const ManifestVolume& v : m.volumes) text += ChecksumLine(v.digest, v.name);
  text += kTitle + std::to_string(m.format) + "\n";
  text += "# volumes " + std::to_string(m.volumes.size()) + "\n";
  for (size_t i = 0; i < m.volumes.size(); ++i) {
    text += "# volume " + std::to_string(i + 1) + " " + std::to_string(m.volumes[i].size) + "\n";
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
        continue;
      }
      const ManifestMember* before = i % kStandAloneInterval == 0 ? nullptr : &m.members[i - 1];
      const size_t shared = before ? SharedLength(before->name, member.name) : 0;
      text += "#m " + DigestBase64(member.digest) + " " + std::to_string(member.size) + " " +
              ModeText(member.kept.mode) + " " +
              TimeText(member.kept.mtime, before ? before->kept.mtime : std::nullopt, !before) + " " +
              std::to_string(shared) + " " + EscapedName(member.name.substr(shared)) + "\n";
    }
  }
  text += kSelfKey + DigestHex(Sha256Of(text.data(), text.size())) + "\n";
  return text;
}

bool ParseManifest(const std::string& text, Manifest* manifest, std::string* why) {
  Manifest parsed;
  if (!Parser(text, &parsed).Run(why)) return false;
  *manifest = std::move(parsed);
  return true;
}

bool WriteManifestFile(const std::string& path, const Manifest& manifest, std::string* why) {
  const std::string text = FormatManifest(manifest);
  const std::string temporary = path + ".tmp";
  // A temporary left by a run that was cut short is ours to replace.
  fileio::RemoveFile(temporary, true);
  FILE* file = fileio::OpenNew(temporary);
  if (!file) {
    *why = "cannot create " + temporary + ": " + ErrnoText();
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *why = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeErrno);
    fileio::RemoveFile(temporary, true);
    return false;
  }
  // Synced before its rename over the old one, the folder after: the old
  // manifest or the new one whole, whatever comes.
  if (const fileio::FileError synced = fileio::PlaceSynced(temporary, path); synced.failed()) {
    *why = "cannot " + (synced.doing == "move" ? "rename " + temporary + " to " + path : synced.doing + " " + synced.path) +
           ": " + synced.reason();
    if (synced.doing != "sync the folder") fileio::RemoveFile(temporary, true);
    return false;
  }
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
  return ParseManifest(text, manifest, why) ? ManifestFile::kFound : ManifestFile::kDamaged;
}

}  // namespace vamor
