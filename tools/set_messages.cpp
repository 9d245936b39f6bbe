#include "tools/set_messages.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "fileio/files.h"
#include "terminal/encoding.h"
#include "tools/command.h"

namespace vamor::cli {
namespace {

// One byte as ls -b writes it: \n and the like by letter, others in octal.
std::string EscapedByte(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                        static_cast<char>('0' + (c & 7)), '\0'};
  return octal;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string Escaped(const std::string& text) {
  std::string out;
  // A locale of single bytes (the C locale among them) is read byte by
  // byte, so UTF-8 passes through as the terminal takes it.
  if (MB_CUR_MAX == 1) {
    for (unsigned char c : text) {
      if (IsControlByte(c)) {
        out += EscapedByte(c);
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  std::mbstate_t state{};
  size_t at = 0;
  while (at < text.size()) {
    wchar_t c = 0;
    const size_t length = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
      // Not a character of the locale: the byte in octal.
      out += EscapedByte(static_cast<unsigned char>(text[at]));
      state = std::mbstate_t{};
      ++at;
      continue;
    }
    const size_t n = length == 0 ? 1 : length;  // 0: the NUL character
    if (std::iswcntrl(static_cast<wint_t>(c))) {
      for (size_t i = 0; i < n; ++i) out += EscapedByte(static_cast<unsigned char>(text[at + i]));
    } else {
      out.append(text, at, n);
    }
    at += n;
  }
  return out;
}

std::string ShownName(const std::string& gbk) { return Escaped(FromGbk(gbk)); }

std::string QuotedName(const std::string& gbk) { return "'" + ShownName(gbk) + "'"; }

bool NoSuchSet(const char* command, const std::string& base) {
  // Any file named as the first or the second volume, in any case, makes
  // the set one that exists, however damaged.
  if (fileio::SetMayExist(base)) return false;
  std::fprintf(stderr, "vamor %s: no such set: '%s'\n", command, Escaped(FirstVolume(base)).c_str());
  return true;
}

std::string ProblemLine(const SetProblem& problem, const std::vector<BundleEntryInfo>& entries) {
  std::string line = DescribeProblem(problem);
  if (problem.kind != SetProblemKind::kBundleEntryCut) return line;
  for (const BundleEntryInfo& entry : entries) {
    if (entry.offset == problem.offset) return line + " (" + QuotedName(entry.name) + ")";
  }
  return line;
}

}  // namespace vamor::cli
