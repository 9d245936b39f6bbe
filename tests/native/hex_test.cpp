// The one hex codec of the tree: what the manifest writes for digests and
// member names, what list and verify put in "name_hex", and what the
// scrambler's --hex takes and prints.
#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace vamor {
namespace {

TEST(Hex, BytesAsLowerCaseDigitsHighNibbleFirst) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", ""},
      {std::string("\x00", 1), "00"},
      {"\xff", "ff"},
      {"\x0f\xf0", "0ff0"},
      {"\x5a\xa5\x09\x90", "5aa50990"},
      {"\xb2\xe2\xca\xd4", "b2e2cad4"},  // GBK bytes of a name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexOf(c.bytes), c.hex);
    EXPECT_EQ(HexOf(c.bytes.data(), c.bytes.size()), c.hex);
    std::string back = "left over";
    ASSERT_TRUE(BytesFromHex(c.hex, &back)) << c.hex;
    EXPECT_EQ(back, c.bytes) << c.hex;
  }
}

TEST(Hex, DigitsOfEitherCaseAndNothingElse) {
  const struct {
    const char* hex;
    bool taken;
    std::string bytes;
  } cases[] = {
      {"0FF05A", true, "\x0f\xf0\x5a"},
      {"0Ff05a", true, "\x0f\xf0\x5a"},
      {"abc", false, ""},   // an odd count
      {"0g", false, ""},    // past 'f'
      {"G0", false, ""},    // past 'F'
      {"/0", false, ""},    // before '0'
      {":0", false, ""},    // after '9'
      {"@0", false, ""},    // before 'A'
      {"`0", false, ""},    // before 'a'
      {"0 ", false, ""},    // white space
      {"00 ff", false, ""},  // odd, with a space between
  };
  for (const auto& c : cases) {
    std::string bytes = "kept";
    EXPECT_EQ(BytesFromHex(c.hex, &bytes), c.taken) << c.hex;
    EXPECT_EQ(bytes, c.taken ? c.bytes : "kept") << c.hex << ": untouched when refused";
  }
}

}  // namespace
}  // namespace vamor
