/*
 * Exercises CString by cutting and joining pieces, trimming, upper-casing GBK text and filling its
 * raw buffer. Each test builds its own strings, so no state or order links them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/cstring.h"

TEST(CString, ConcatenationPiecesAndFormatting) {
  CString s = "D:\\BAK\\SET";
  s += ".VXC";
  EXPECT_STREQ(s, "D:\\BAK\\SET.VXC");
  EXPECT_EQ(s.GetLength(), 14);
  // 14 - 3 keeps 11 characters, up to and including the dot, so the new digits replace only the
  // extension.
  EXPECT_STREQ(s.Mid(0, s.GetLength() - 3) + "001", "D:\\BAK\\SET.001");
  EXPECT_STREQ(s.Mid(7, 3), "SET");
  EXPECT_STREQ(s.Mid(12, 99), "XC");   // clamped at the end
  EXPECT_STREQ(s.Mid(99, 2), "");
  EXPECT_STREQ(s.Right(3), "VXC");
  CString n;
  n.Format("%d", -37);
  EXPECT_STREQ(n + '%', "-37%");
  EXPECT_STREQ("请放入第" + n, "请放入第-37");
}

TEST(CString, TrimRemovesTheSixWhiteSpaceBytesAtBothEnds) {
  CString s = " \t\n\v\f\r YE199812.lib \r\n";
  s.TrimRight();
  s.TrimLeft();
  EXPECT_STREQ(s, "YE199812.lib");
  CString blank = "   ";
  blank.TrimRight();
  EXPECT_TRUE(blank.IsEmpty());
}

TEST(CString, MakeUpperLeavesGbkCharactersIntact) {
  // 乤 is 81 61: a trail
  // byte in the ASCII letter range must not be changed.
  CString s = "ye乤.lib";
  ASSERT_EQ(static_cast<unsigned char>(s[2]), 0x81);
  ASSERT_EQ(s[3], 'a');
  s.MakeUpper();
  EXPECT_EQ(s[3], 'a');
  EXPECT_STREQ(s.Mid(0, 2), "YE");
  EXPECT_STREQ(s.Mid(4), ".LIB");
}

TEST(CString, WritableBuffer) {
  CString s;
  char* buf = s.GetBuffer(99);
  std::strcpy(buf, "C:\\TEMP\\");
  // The length is taken from the terminator that strcpy wrote, 8 here, so this call must come
  // before GetLength or +.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_STREQ(s + "VX.TMP", "C:\\TEMP\\VX.TMP");
}
