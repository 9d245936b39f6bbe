// Volume names step by step from the first, the floppy test and the
// progress measure shared by the writer and the reader.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/volume_format.h"
#include "tests/native/support_archive_files.h"

namespace vamor {
namespace {

TEST(VolumeNames, FollowTheTableUpToVolume102) {
  const std::vector<std::string> names = test::VolumeNames("D:\\BAK\\SET", 102);
  const struct {
    int volume;
    const char* name;
  } table[] = {
      {1, "D:\\BAK\\SET.VXC"},  {2, "D:\\BAK\\SET.001"},   {10, "D:\\BAK\\SET.009"},
      {11, "D:\\BAK\\SET.010"}, {99, "D:\\BAK\\SET.098"},  {100, "D:\\BAK\\SET.99"},
      {101, "D:\\BAK\\SET100"}, {102, "D:\\BAK\\SET101"},
  };
  for (const auto& row : table) EXPECT_EQ(names[static_cast<size_t>(row.volume - 1)], row.name) << row.volume;
  for (int v = 2; v <= 99; ++v) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "D:\\BAK\\SET.%03d", v - 1);
    EXPECT_EQ(names[static_cast<size_t>(v - 1)], expected);
  }
}

TEST(VolumeNames, ReplaceTheLastThreeCharactersWhateverTheyAre) {
  char out[32];
  NextVolumeName("ab", 5, out);  // fewer than three: all of them go
  EXPECT_STREQ(out, "005");
  NextVolumeName("SET1000", 1000, out);  // past 999 the names grow
  EXPECT_STREQ(out, "SET11000");
}

TEST(FloppyDrive, IsAColonAtTheStart) {
  EXPECT_TRUE(IsOnFloppyDrive("A:\\SET"));
  EXPECT_TRUE(IsOnFloppyDrive("a:"));
  EXPECT_FALSE(IsOnFloppyDrive("B:\\SET"));
  EXPECT_FALSE(IsOnFloppyDrive("C:\\A:"));
  EXPECT_FALSE(IsOnFloppyDrive("a"));
  EXPECT_FALSE(IsOnFloppyDrive(""));
  EXPECT_FALSE(IsOnFloppyDrive(nullptr));
}

TEST(ProgressPercent, TruncatesAndGuardsItsRange) {
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(4096, 10000), 40);
  EXPECT_EQ(ProgressPercent(10000, 10000), 100);
  EXPECT_EQ(ProgressPercent(15000, 10000), 150);     // a source that grew
  EXPECT_EQ(ProgressPercent(4096, 0), 100);          // no total to measure against
  EXPECT_EQ(ProgressPercent(4096, -5), 100);         // nor a negative one
  EXPECT_EQ(ProgressPercent(UINT32_MAX, 1), INT_MAX);  // beyond int
}

}  // namespace
}  // namespace vamor
