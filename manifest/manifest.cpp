#include "manifest/manifest.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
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
      if (format != kManifestFormat) {
        return Fail("format " + std::to_string(format) + ", this vamor reads format " +
                        std::to_string(kManifestFormat),
                    why);
      }
      m_titleSeen = true;
      return true;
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
    if (key == "stream" && w.size() == 4 && ParseInt(w[2], &m_out->streamSize) &&
        DigestFromHex(w[3], &m_out->stream)) {
      m_streamSeen = true;
      return true;
    }
    if (key == "members" && w.size() == 3 && !m_out->bundle && ParseInt(w[2], &m_memberCount)) {
      m_out->bundle = true;
      return true;
    }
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

  const std::string& m_text;
  Manifest* m_out;
  size_t m_bodyEnd = 0;
  size_t m_at = 0;
  int m_lineNumber = 0;
  std::string m_line;
  bool m_titleSeen = false;
  bool m_totalSeen = false;
  bool m_streamSeen = false;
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
  text += kTitle + std::to_string(kManifestFormat) + "\n";
  text += "# volumes " + std::to_string(m.volumes.size()) + "\n";
  for (size_t i = 0; i < m.volumes.size(); ++i) {
    text += "# volume " + std::to_string(i + 1) + " " + std::to_string(m.volumes[i].size) + "\n";
  }
  text += "# total-size " + std::to_string(m.totalSize) + "\n";
  text += "# stream " + std::to_string(m.streamSize) + " " + DigestHex(m.stream) + "\n";
  if (m.bundle) {
    text += "# members " + std::to_string(m.members.size()) + "\n";
    for (const ManifestMember& member : m.members) {
      const std::string name = member.name.empty() ? "-" : HexOf(member.name.data(), member.name.size());
      text += "# member " + DigestHex(member.digest) + " " + std::to_string(member.size) + " " + name + "\n";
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
