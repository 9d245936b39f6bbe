// Placing the frames between gaps of unknown size by the headers of known
// members: where the votes put a frame, when a frame is given up (a tie, a
// place off a block boundary, one that overlaps the frame before or runs
// into the last), that the frames after a given-up one are still placed,
// and that a walk joined at those places hands on the bytes JoinFrames
// describes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/bundle_format.h"
#include "inspect/frame_placement.h"

namespace vamor::test {
namespace {

constexpr int64_t kBlock = 4096;

StreamLayout Frames(const std::vector<int64_t>& lengths) {
  StreamLayout layout;
  for (int64_t n : lengths) {
    StreamFrame f;
    f.length = n;
    layout.frames.push_back(f);
  }
  return layout;
}

// Members of these sizes, named m0, m1, ...: the stream is their sum plus a header each.
std::vector<KnownMember> Members(const std::vector<int32_t>& sizes) {
  std::vector<KnownMember> out;
  for (size_t i = 0; i < sizes.size(); ++i) out.push_back({"m" + std::to_string(i), sizes[i], true});
  return out;
}

TEST(FramePlacement, PlacesEachFrameWhereItsHeadersAgree) {
  // Five members of 6 blocks less a header each: 30 blocks in all.
  const std::vector<KnownMember> members = Members(std::vector<int32_t>(5, 6 * kBlock - kBundleEntryHeaderSize));
  const int64_t total = 30 * kBlock;
  struct Case {
    const char* what;
    std::vector<int64_t> lengths;
    std::vector<std::map<int64_t, int>> votes;
    int64_t totalSize;
    std::vector<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"one frame between two gaps", {4 * kBlock, 4 * kBlock, 2 * kBlock}, {{}, {{12 * kBlock, 1}}, {}}, -1,
       {0, 12 * kBlock, 28 * kBlock}},
      {"the most votes win", {4 * kBlock, 4 * kBlock, 2 * kBlock}, {{}, {{8 * kBlock, 1}, {12 * kBlock, 3}}, {}},
       total, {0, 12 * kBlock, 28 * kBlock}},
      {"a tie gives the frame up", {4 * kBlock, 4 * kBlock, 2 * kBlock},
       {{}, {{8 * kBlock, 2}, {12 * kBlock, 2}}, {}}, -1, {0, kFrameNotPlaced, 28 * kBlock}},
      {"no vote gives the frame up", {4 * kBlock, 4 * kBlock, 2 * kBlock}, {{}, {}, {}}, -1,
       {0, kFrameNotPlaced, 28 * kBlock}},
      {"a place off a block boundary is no place", {4 * kBlock, 4 * kBlock, 2 * kBlock},
       {{}, {{12 * kBlock + 84, 5}}, {}}, -1, {0, kFrameNotPlaced, 28 * kBlock}},
      {"a place over the first frame is no place", {4 * kBlock, 4 * kBlock, 2 * kBlock},
       {{}, {{2 * kBlock, 5}, {16 * kBlock, 1}}, {}}, -1, {0, 16 * kBlock, 28 * kBlock}},
      {"a place into the last frame is no place", {4 * kBlock, 4 * kBlock, 2 * kBlock},
       {{}, {{26 * kBlock, 5}}, {}}, -1, {0, kFrameNotPlaced, 28 * kBlock}},
      {"frames after one given up are placed", {2 * kBlock, 3 * kBlock, 3 * kBlock, 2 * kBlock},
       {{}, {}, {{18 * kBlock, 1}}, {}}, -1, {0, kFrameNotPlaced, 18 * kBlock, 28 * kBlock}},
      {"two frames may not overlap", {2 * kBlock, 3 * kBlock, 3 * kBlock, 2 * kBlock},
       {{}, {{6 * kBlock, 1}}, {{7 * kBlock, 4}, {12 * kBlock, 1}}, {}}, -1,
       {0, 6 * kBlock, 12 * kBlock, 28 * kBlock}},
      {"members not as long as TotalSize", {4 * kBlock, 4 * kBlock, 2 * kBlock}, {{}, {{12 * kBlock, 1}}, {}},
       total + kBlock, {}},
      {"the first frame longer than the last leaves room for", {29 * kBlock, 0, 2 * kBlock}, {{}, {}, {}}, -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceFrames(Frames(c.lengths), members, c.votes, c.totalSize), c.want) << c.what;
  }
  std::vector<KnownMember> unknown = members;
  unknown[2].size = -1;
  EXPECT_TRUE(PlaceFrames(Frames({4 * kBlock, 4 * kBlock, 2 * kBlock}), unknown, {{}, {{12 * kBlock, 1}}, {}}, -1)
                  .empty())
      << "a member of unknown size";
}

// Records what a walk hands on.
class Recorder final : public SetVisitor {
 public:
  void Block(const uint8_t* data, int size) override { bytes.append(reinterpret_cast<const char*>(data), size); }
  void Lost(int64_t size) override { bytes += "[" + std::to_string(size) + "]"; }
  std::string bytes;
};

TEST(FramePlacement, HeadersFoundInAFrameBetweenGapsVoteForItsPlace) {
  // Members a (10 bytes), b (20), c (5): b's header at stream offset 94, c's at 198.
  const std::vector<KnownMember> members = {{"a", 10, true}, {"b", 20, true}, {"c", 5, true}};
  uint8_t b[kBundleEntryHeaderSize];
  uint8_t c[kBundleEntryHeaderSize];
  EncodeBundleEntryHeader(20, "b", 1, b);
  EncodeBundleEntryHeader(5, "c", 1, c);
  uint8_t wrongName[kBundleEntryHeaderSize];
  EncodeBundleEntryHeader(20, "x", 1, wrongName);
  // The middle frame: 3 bytes, b's header (cut across two blocks), its 20 bytes, c's header.
  std::string middle = "zzz" + std::string(reinterpret_cast<char*>(b), sizeof b) + std::string(20, 'b') +
                       std::string(reinterpret_cast<char*>(c), sizeof c);
  const StreamLayout layout = Frames({50, static_cast<int64_t>(middle.size()), 30});
  HeaderMatcher matcher(layout, members);
  matcher.Block(reinterpret_cast<const uint8_t*>(std::string(50, 'a').data()), 50);
  matcher.Lost(kUnknownSize);
  matcher.Block(reinterpret_cast<const uint8_t*>(middle.data()), 40);
  matcher.Block(reinterpret_cast<const uint8_t*>(middle.data()) + 40, static_cast<int>(middle.size()) - 40);
  matcher.Lost(kUnknownSize);
  matcher.Block(wrongName, sizeof wrongName);  // the last frame is not searched
  const std::map<int64_t, int> want = {{91, 2}};
  ASSERT_EQ(matcher.votes().size(), 3U);
  EXPECT_EQ(matcher.votes()[1], want);
  EXPECT_TRUE(matcher.votes()[0].empty());
  EXPECT_TRUE(matcher.votes()[2].empty());

  // A header of a member's size under another name is no vote.
  HeaderMatcher other(layout, members);
  other.Lost(kUnknownSize);
  other.Block(wrongName, sizeof wrongName);
  EXPECT_TRUE(other.votes()[1].empty());
}

TEST(FramePlacement, AJoinedWalkHandsOnWhatJoinFramesDescribes) {
  StreamLayout layout = Frames({4, 3, 2, 2});
  layout.frames[2].lost = {{0, 1}};
  const std::vector<int64_t> starts = {0, kFrameNotPlaced, 10, 14};
  const StreamLayout joined = JoinFrames(layout, starts);
  ASSERT_EQ(joined.frames.size(), 1U);
  EXPECT_EQ(joined.frames[0].length, 16);
  const std::vector<std::pair<int64_t, int64_t>> lost = {{4, 11}, {12, 14}};
  EXPECT_EQ(joined.frames[0].lost, lost);

  Recorder recorder;
  FrameJoiner joiner(recorder, starts);
  const auto feed = [&joiner](const char* s) { joiner.Block(reinterpret_cast<const uint8_t*>(s), 1); };
  for (const char* s : {"a", "b", "c", "d"}) feed(s);
  joiner.Lost(kUnknownSize);
  for (const char* s : {"x", "y", "z"}) feed(s);  // given up
  joiner.Lost(kUnknownSize);
  joiner.Lost(1);
  feed("e");
  joiner.Lost(kUnknownSize);
  feed("f");
  feed("g");
  EXPECT_EQ(recorder.bytes, "abcd[6][1]e[2]fg");
}

}  // namespace
}  // namespace vamor::test
