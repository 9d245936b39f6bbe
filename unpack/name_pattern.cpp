#include "unpack/name_pattern.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vamor {
namespace {

// The characters of UTF-8 text; a byte that does not begin a well-formed
// sequence stands for itself, apart from every character.
std::vector<uint32_t> Characters(const std::string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = n > 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    if (ok && n > 1 && (cp < (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u) || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(0x80000000u | c);  // never a character's value
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The set that begins at p[i] ('[' already passed): whether c is in it, and
// where the pattern goes on. A '[' without its ']' is a plain '['.
bool MatchSet(const std::vector<uint32_t>& p, size_t* i, uint32_t c, bool* matched) {
  size_t k = *i;
  bool negate = false;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
    negate = true;
    ++k;
  }
  bool in = false;
  bool first = true;
  while (k < p.size() && (first || p[k] != ']')) {
    first = false;
    uint32_t lo = p[k];
    if (lo == '\\' && k + 1 < p.size()) lo = p[++k];
    ++k;
    uint32_t hi = lo;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      hi = p[k + 1];
      if (hi == '\\' && k + 2 < p.size()) hi = p[++k + 1];
      k += 2;
    }
    if (lo <= c && c <= hi) in = true;
  }
  if (k >= p.size()) return false;  // no closing ']'
  *i = k + 1;
  *matched = in != negate;
  return true;
}

}  // namespace

bool IsNamePattern(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

bool MatchesNamePattern(const std::string& pattern, const std::string& name) {
  const std::vector<uint32_t> p = Characters(pattern);
  const std::vector<uint32_t> s = Characters(name);
  size_t pi = 0;
  size_t si = 0;
  // The last '*' seen, and where in the name it is tried next: on a
  // mismatch it takes one more character.
  size_t starP = SIZE_MAX;
  size_t starS = 0;
  while (si < s.size()) {
    bool step = false;
    size_t next = pi + 1;
    if (pi < p.size()) {
      const uint32_t c = p[pi];
      if (c == '*') {
        starP = pi++;
        starS = si;
        continue;
      }
      if (c == '?') {
        step = true;
      } else if (c == '[') {
        size_t after = pi + 1;
        bool matched = false;
        if (MatchSet(p, &after, s[si], &matched)) {
          step = matched;
          next = after;
        } else {
          step = s[si] == '[';
        }
      } else if (c == '\\' && pi + 1 < p.size()) {
        step = p[pi + 1] == s[si];
        next = pi + 2;
      } else {
        step = c == s[si];
      }
    }
    if (step) {
      pi = next;
      ++si;
    } else if (starP != SIZE_MAX) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace vamor
