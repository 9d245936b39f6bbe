// The recovery made from bytes as they are written, with their first bytes
// rewritten when a file closes, must be the recovery files that Protect
// writes from the same files whole on disk, byte for byte, whatever part of
// the slices is kept in memory and however the bytes arrive.
#include "recovery/stream_protect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "recovery/protect.h"
#include "tests/recovery/support_recovery.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// One way of feeding the stream. The chunk sizes do not divide the slice sizes evenly, so pieces
// cross slice borders: at 1000 bytes a chunk, the first already ends inside the second slice of
// 512.
struct Case {
  const char* name;
  uint64_t sliceSize;
  // Upper bound in bytes for slices kept in memory. 24576 holds six slices of 4096, while the four
  // files have 10, 3, 5 and 1, so some must be read back.
  uint64_t heldBudget;
  size_t chunk;          // bytes handed at once
  bool placeholderDiffers;  // the first 4 bytes as written differ from those on disk
  int hashers = 1;          // hashing threads
};

// At 65536 each file is a single unfilled slice; at 512 there are 132 slices. Eight hashers for
// four files leave some without a file.
const Case kCases[] = {
    {"all kept, head of many slices rewritten", 512, 1u << 30, 1000, true},
    {"nothing kept: every slice read back, MD5 again from the file", 512, 0, 333, true},
    {"part kept", 4096, 24576, 7, true},
    {"files shorter than a slice: rewritten while it fills", 65536, 1u << 30, 4096, true},
    {"placeholder already right", 1024, 1u << 30, 5000, false},
    {"three hashers, all kept", 512, 1u << 30, 1000, true, 3},
    {"three hashers, nothing kept", 512, 0, 333, true, 3},
    {"more hashers than files, part kept", 4096, 24576, 7, true, 8},
};

class StreamProtectTest : public ::testing::TestWithParam<Case> {};

// Hands each file to the protector in pieces, rewrites its head and ends it, then compares the
// result with that of Protect on equal files.
TEST_P(StreamProtectTest, WritesWhatProtectWritesFromTheWholeFiles) {
  const Case& c = GetParam();
  const testing::ScratchFolder dir("stream_protect");
  // Two folders, because both ways produce recovery files of the same names.
  fs::create_directories(dir / "stream");
  fs::create_directories(dir / "whole");
  const std::vector<std::pair<std::string, size_t>> files = {
      {"SET.VXC", 40000}, {"SET.001", 9001}, {"SET.002", 17000}, {"SET.SHA256", 300}};
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
  StreamProtector protector(c.sliceSize, c.heldBudget, c.hashers);
  std::vector<InputFile> inputs;
  uint32_t seed = 7;
  for (const auto& [name, size] : files) {
    const Bytes onDisk = testing::PatternBytes(size, seed++);
    // The file on disk has its final head from the start, so a slice read back shows the rewritten
    // bytes, while the stream below still delivers the placeholder.
    testing::WriteBytes(dir / "stream" / name, onDisk);
    testing::WriteBytes(dir / "whole" / name, onDisk);
    inputs.push_back({name, dir / "whole" / name});
    Bytes written = onDisk;
    if (c.placeholderDiffers) std::fill(written.begin(), written.begin() + 4, 0);
    protector.Begin(name, dir / "stream" / name);
    for (size_t at = 0; at < written.size(); at += c.chunk) {
      protector.Bytes(written.data() + at, std::min(c.chunk, written.size() - at));
    }
    // Comes after the last byte and before End, as for a writer that fills in its header on
    // closing. It is also called where the placeholder is already right and the bytes do not
    // change.
    protector.Rewrite(0, onDisk.data(), 4);
    protector.End();
  }
  ProtectOptions options;
  options.sliceSize = c.sliceSize;
  options.recoveryPercent = 25;
  // Tied to the slice size so that the limit keeps its proportion in each case.
  options.maxRecoveryFileSize = 3 * c.sliceSize;
  options.threads = 3;
  // Both ways get the same options, and the slice size in them must be the one the protector was
  // built with.
  const ProtectReport streamed = protector.Finish(dir / "stream" / "SET.par2", options, *field, tables);
  ASSERT_TRUE(streamed.ok) << streamed.error;
  const ProtectReport whole = Protect(inputs, dir / "whole" / "SET.par2", options, *field, tables);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(streamed.inputSlices, whole.inputSlices);
  EXPECT_EQ(streamed.recoverySlices, whole.recoverySlices);
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(streamed.written.size(), whole.written.size());
  for (size_t i = 0; i < whole.written.size(); ++i) {
    EXPECT_EQ(streamed.written[i].filename(), whole.written[i].filename());
    // EXPECT_TRUE on the comparison keeps a failure from printing the contents of whole files.
    EXPECT_TRUE(testing::ReadBytes(streamed.written[i]) == testing::ReadBytes(whole.written[i]))
        << whole.written[i].filename() << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamProtectTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so "part
                           // kept" becomes "part_kept". Two cases must not end up with the same
                           // name.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) {
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

// One byte more than 32768 slices of 512 makes 32769. Doubling the slice to 1024 brings that to
// 16385, hence the size the message must suggest. The refusal comes from Finish, and no index file
// may be left.
TEST(StreamProtect, RefusesMoreSlicesThanTheFormatHolds) {
  const testing::ScratchFolder dir("stream_protect_many");
  StreamProtector protector(512, 0);
  const Bytes bytes(static_cast<size_t>(kMaxInputSlices) * 512 + 1, 0x5a);
  testing::WriteBytes(dir / "SET.VXC", bytes);
  protector.Begin("SET.VXC", dir / "SET.VXC");
  protector.Bytes(bytes.data(), bytes.size());
  protector.End();
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
  ProtectOptions options;
  const ProtectReport report = protector.Finish(dir / "SET.par2", options, *field, tables);
  EXPECT_FALSE(report.ok);
  EXPECT_NE(report.error.find("32769 slices, more than 32768; the smallest slice for it is 1024"), std::string::npos)
      << report.error;
  EXPECT_FALSE(fs::exists(dir / "SET.par2"));
}

}  // namespace
}  // namespace vamor::recovery
