// What backup accepts for a set meant for Windows, and the patterns that
// choose files: names in GBK as the bundle stores them (written here in
// UTF-8 and converted by the compiler), patterns and the names they match
// in UTF-8 (u8 literals, which stay UTF-8).
#include <gtest/gtest.h>

#include <string>

#include "unpack/name_pattern.h"
#include "unpack/windows_names.h"

namespace vamor {
namespace {

struct NameCase {
  const char* name;
  const char* problem;  // a word of the reason, or "" when Windows holds it
};

TEST(WindowsNames, RefusesWhatWindowsCannotHoldAndOnlyThat) {
  const NameCase cases[] = {
      {"ledger.dat", ""},
      {"账本.dbf", ""},
      {"CONFIG.SYS", ""},       // begins like a device, is none
      {"COM0", ""},             // only COM1-COM9
      {"LPT10.txt", ""},
      {"nul.txt", "device"},
      {"CON", "device"},
      {"con", "device"},
      {"Aux.tar.gz", "device"},
      {"COM1", "device"},
      {"lpt9.log", "device"},
      {"NUL .txt", "device"},   // trailing spaces of the stem are dropped
      {"a?b", "'?'"},
      {"a*b", "'*'"},
      {"a|b", "'|'"},
      {"a\"b", "'\"'"},
      {"a<b", "'<'"},
      {"a>b", "'>'"},
      {"a:b", "':'"},
      {"a\\b", "'\\'"},
      {"tab\there", "tab"},
      {"bell\a", "BEL"},
      {"trailing.", "dot"},
      {"trailing ", "space"},
      // GBK trail bytes that look like ASCII: 0x7C ('|') in 縷 and 0x5C
      // ('\\') in 礬 are halves of a character, not the character.
      {"縷.txt", ""},
      {"礬", ""},
  };
  for (const NameCase& c : cases) {
    const std::string problem = WindowsNameProblem(c.name);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

TEST(WindowsNames, FoldsWhatWindowsComparesAsOne) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {
      {"A.txt", "a.TXT", true},
      {"Ａｂ", "ａＢ", true},      // full-width Latin
      {"Ω", "ω", true},
      {"Дом", "дОМ", true},
      {"Ёж", "ёж", true},
      // Trail bytes in the ASCII letter range are never folded: 乤 is
      // 0x81 0x61 ('a') and 丄 0x81 0x41 ('A'); a byte-wise fold joins them.
      {"乤", "丄", false},
      {"a", "b", false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(WindowsFoldedName(p.a) == WindowsFoldedName(p.b), p.same) << p.a << " / " << p.b;
  }
}

TEST(NamePatterns, MatchByCharacterAsTheShellDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {u8"*", u8"anything", true},
      {u8"*", u8"", true},
      {u8"*.dbf", u8"ledger.dbf", true},
      {u8"*.dbf", u8"ledger.dbf.bak", false},
      {u8"l*r.d?f", u8"ledger.dbf", true},
      {u8"?", u8"账", true},           // one character, three bytes
      {u8"??", u8"账", false},
      {u8"账*", u8"账本.txt", true},
      {u8"*本*", u8"账本.txt", true},
      {u8"[abc]x", u8"bx", true},
      {u8"[abc]x", u8"dx", false},
      {u8"[!abc]x", u8"dx", true},
      {u8"[^abc]x", u8"ax", false},
      {u8"[a-c]", u8"b", true},
      {u8"[]]", u8"]", true},         // ']' first in a set is a member
      {u8"[a-]", u8"-", true},
      {u8"[", u8"[", true},            // no closing ']': a plain '['
      {u8"\\*", u8"*", true},
      {u8"\\*", u8"x", false},
      {u8"a*b*c", u8"aXbYbZc", true},
      {u8"a*b*c", u8"aXbYbZ", false},
      {u8"*a*a*a*", u8"aaa", true},
      {u8"*a*a*a*", u8"aa", false},
      {u8"ledger.dbf", u8"LEDGER.DBF", false},  // as the names are stored
      {"\xff*", "\xff" "abc", true},          // bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesNamePattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
}  // namespace vamor
