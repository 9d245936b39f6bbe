/*
 * Checks the scrambler as a base-32 coder that reads a text as one long bit string, drops its
 * leading zero bits and writes five bits per symbol, grouped from the end. Encrypt and Decrypt
 * write zero-terminated results into memory the caller provides, so the two Run helpers size that
 * buffer and hand back a string. Fixed examples pin down the exact symbols, and random and GBK
 * texts then check that decoding undoes encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "scrambler/scrambler.h"

using vamor::Decrypt;
using vamor::Encrypt;
using vamor::ScrambleAlphabet;

namespace {

// Expected texts are given as alphabet positions, so the cases hold whatever order the alphabet's
// characters stand in.
std::string Sym(std::initializer_list<int> positions) {
  std::string s;
  for (int p : positions) s += ScrambleAlphabet[p];
  return s;
}

std::string RunEncrypt(int mode, const std::string& src) {
  // Five bytes become at most eight symbols; the 16 spare bytes cover rounding and the terminator.
  // The fill is non-zero, so a missing terminator shows up as extra characters.
  std::string dst(8 * src.size() / 5 + 16, '\x7e');
  Encrypt(mode, src.c_str(), &dst[0]);
  return std::string(dst.c_str());
}

std::string RunDecrypt(int mode, const std::string& src) {
  std::string dst(5 * src.size() / 8 + 16, '\x7e');
  Decrypt(mode, src.c_str(), &dst[0]);
  return std::string(dst.c_str());
}

struct Case {
  const char* what;
  std::string plain;
  std::string scrambled;
};

}  // namespace

TEST(Scrambler, AlphabetHas32DistinctUpperCaseLettersAndDigits) {
  ASSERT_EQ(std::strlen(ScrambleAlphabet), 32u);
  for (int i = 0; i < 32; ++i) {
    const char c = ScrambleAlphabet[i];
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << i;
    // strchr finds the first occurrence, so a repeated character yields an index smaller than i.
    EXPECT_EQ(std::strchr(ScrambleAlphabet, c) - ScrambleAlphabet, i) << "duplicate " << c;
  }
}

TEST(Scrambler, WorkedExamplesBothWays) {
  // For "a", 0x61 is 1100001 without its leading zero; grouped from the end that is 11 and 00001,
  // positions 3 and 1.
  const Case cases[] = {
      {"AB: groups 10000 01010 00010", "AB", Sym({16, 10, 2})},
      {"a: short first group", "a", Sym({3, 1})},
      {"empty", "", ""},
      {"byte below 32: one symbol", "\x1f", Sym({31})},
      {"byte 0x01", "\x01", Sym({1})},
      {"byte 32: two symbols", " ", Sym({1, 0})},
      {"byte 255: two symbols", "\xff", Sym({7, 31})},
      {"five bytes from 0x80: eight symbols", "\x80\x80\x80\x80\x80", Sym({16, 2, 0, 8, 1, 0, 4, 0})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunEncrypt(2, c.plain), c.scrambled) << c.what;
    EXPECT_EQ(RunDecrypt(2, c.scrambled), c.plain) << c.what;
  }
}

TEST(Scrambler, DecryptOfForeignInput) {
  const struct {
    const char* what;
    std::string source;
    std::string plain;
  } cases[] = {
      {"leading position-0 symbols change nothing", Sym({0, 0, 3, 1}), "a"},
      {"only position-0 symbols decode to empty", Sym({0, 0, 0}), ""},
      {"lower case counts as position 31", "a", "\x1f"},
      {"unknown byte counts as position 31", "?a", "\x03\xff"},
      // 1 followed by eight zeros: bytes 01 00, read as a one-byte text.
      {"a zero byte inside the result ends it", Sym({8, 0}), "\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunDecrypt(2, c.source), c.plain) << c.what;
}

TEST(Scrambler, ModeOneCopiesAndOtherModesLeaveDestinationAlone) {
  for (auto fn : {Encrypt, Decrypt}) {
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(fn(1, "ABC\xb2\xe2", dst), 0);
    EXPECT_STREQ(dst, "ABC\xb2\xe2");
    EXPECT_EQ(fn(1, "", dst), 0);
    EXPECT_STREQ(dst, "");
    // The result is 0 here as well, so only the untouched buffer tells these modes from a copy.
    for (int mode : {0, 3, -1}) {
      char before[16], after[16];
      std::memset(before, 'x', sizeof before);
      std::memcpy(after, before, sizeof after);
      EXPECT_EQ(fn(mode, "AB", after), 0);
      EXPECT_EQ(std::memcmp(before, after, sizeof after), 0) << "mode " << mode;
    }
  }
}

TEST(Scrambler, EncryptWritesExactlyTheRoomItPromises) {
  // ceil(L/5)+1 bytes, L = 8n minus the leading zero bits of the first byte.
  std::mt19937 rng(7);
  for (int n = 1; n <= 40; ++n) {
    std::string src(n, 'a');
    // Values run from 1 to 255, since a zero byte would end the C string before n bytes.
    for (auto& ch : src) ch = static_cast<char>(1 + rng() % 255);
    int lead = 0;
    for (int bit = 7; bit >= 0 && !((static_cast<unsigned char>(src[0]) >> bit) & 1); --bit) ++lead;
    const size_t L = 8 * n - lead;
    // One byte 0x61 has L = 7, so two symbols and a terminator, followed by eight guard bytes.
    std::string dst((L + 4) / 5 + 1 + 8, '#');
    Encrypt(2, src.c_str(), &dst[0]);
    EXPECT_EQ(std::strlen(dst.c_str()), (L + 4) / 5);
    EXPECT_EQ(dst.substr((L + 4) / 5 + 1), std::string(8, '#')) << "wrote past its room, n=" << n;
  }
}

TEST(Scrambler, RoundTripOverRandomTexts) {
  std::mt19937 rng(20261222);
  for (int len = 0; len <= 1000; ++len) {
    std::string text(len, '\0');
    for (auto& ch : text) ch = static_cast<char>(1 + rng() % 255);  // no zero byte; 0x80-0xFF included
    const std::string scrambled = RunEncrypt(2, text);
    for (char c : scrambled) ASSERT_NE(std::strchr(ScrambleAlphabet, c), nullptr);
    ASSERT_EQ(RunDecrypt(2, scrambled), text) << "length " << len;
  }
}

TEST(Scrambler, GbkTextRoundTrips) {
  const std::string text = "会计凭证：2026年12月";  // compiled to GBK
  // Confirms the literal really was compiled to GBK; in UTF-8 its first byte would be 0xE4.
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xBB);
  EXPECT_EQ(RunDecrypt(2, RunEncrypt(2, text)), text);
}
