// The digest engine: the same digests however the bytes are cut into
// pieces, members found by following FileSize or placed by a plan (where a
// damaged header costs only its own member), lost bytes, and volumes whose
// MoreVolumes field is written last.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "inspect/set_walk.h"
#include "manifest/digest_engine.h"
#include "tests/native/support_archive_files.h"

namespace vamor::test {
namespace {

Digest DigestOf(const std::string& text) { return Sha256Of(text.data(), text.size()); }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}

std::string Entry(const std::string& name, const std::string& data) {
  std::string field = name;
  field.resize(80, ' ');
  return Le32(static_cast<int32_t>(data.size())) + field + data;
}

struct File {
  std::string name;
  std::string data;
};

const std::vector<File> kFiles = {
    {"ledger.dbf", MixedBytes(10000, 1)}, {"empty", ""}, {" padded ", "x"}, {"账簿.dat", NoiseBytes(70000, 2)}};

std::string Bundle(const std::vector<File>& files) {
  std::string bundle;
  for (const File& f : files) bundle += Entry(f.name, f.data);
  return bundle;
}

// Feeds the stream in pieces of the given sizes, cycling through them.
StreamDigests Digests(DigestEngine& engine, const std::string& stream, const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], stream.size() - at);
    engine.Stream(Bytes(stream) + at, n);
    at += n;
  }
  return engine.Finish();
}

std::vector<int32_t> Sizes(const std::vector<File>& files) {
  std::vector<int32_t> sizes;
  for (const File& f : files) sizes.push_back(static_cast<int32_t>(f.data.size()));
  return sizes;
}

TEST(DigestEngine, GivesTheSameDigestsForAnyPieces) {
  const std::string stream = Bundle(kFiles);
  const std::vector<std::vector<size_t>> cuts = {{stream.size()}, {1}, {83, 84, 85}, {4096}, {65536, 7}, {100000}};
  for (const auto& pieces : cuts) {
    DigestEngine engine;
    const StreamDigests d = Digests(engine, stream, pieces);
    EXPECT_EQ(d.stream, DigestOf(stream)) << pieces[0];
    EXPECT_EQ(d.size, static_cast<int64_t>(stream.size()));
    EXPECT_TRUE(d.complete);
    ASSERT_TRUE(d.bundle) << pieces[0];
    ASSERT_EQ(d.members.size(), kFiles.size());
    int64_t offset = 0;
    for (size_t i = 0; i < kFiles.size(); ++i) {
      const MemberDigest& m = d.members[i];
      EXPECT_EQ(m.digest, DigestOf(kFiles[i].data)) << i;
      EXPECT_EQ(m.size, static_cast<int32_t>(kFiles[i].data.size()));
      EXPECT_EQ(m.offset, offset);
      EXPECT_TRUE(m.complete && m.headerRead);
      offset += 84 + m.size;
    }
    // The name as the reader takes it: padding and the file's own spaces gone.
    EXPECT_EQ(d.members[2].name, "padded");
    EXPECT_EQ(d.members[3].name, "账簿.dat");
  }
}

// Storage handed to the engine under a lease: once the last hold is given
// back the bytes are overwritten, so a lane that lets go before it has
// hashed them gives a wrong digest.
class ScribblingLease final : public pipeline::Lease {
 public:
  explicit ScribblingLease(std::string bytes) : bytes(std::move(bytes)) {}
  void Take() override {
    ++held;
    ++taken;
  }
  void Return() override {
    if (--held == 0) std::fill(bytes.begin(), bytes.end(), '\xEE');
  }
  const uint8_t* data() const { return Bytes(bytes); }
  std::string bytes;
  std::atomic<int> held{0};
  std::atomic<int> taken{0};
};

TEST(DigestEngine, LeasedBytesGiveTheDigestsOfCopiedOnesAndEveryHoldComesBack) {
  // The stream in groups (a job's storage each), every other group copied,
  // the leased ones in pieces that follow each other in the lease's bytes;
  // a volume whose header and record lengths are copied and whose coded
  // blocks are leased.
  const std::string stream = Bundle(kFiles);
  struct Case {
    size_t group;
    size_t piece;
    WholeStream whole;
  };
  const Case cases[] = {{32768, 4096, WholeStream::kDigested}, {1000, 83, WholeStream::kDigested},
                        {stream.size(), 4096, WholeStream::kDigested}, {32768, 4096, WholeStream::kSkipped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.piece) +
                 (c.whole == WholeStream::kSkipped ? " without the whole stream" : ""));
    std::vector<std::unique_ptr<ScribblingLease>> leases;
    std::string volume = Le32(0) + Le32(1) + Le32(static_cast<int32_t>(stream.size()));
    DigestEngine engine(c.whole);
    engine.ExpectStreamSize(static_cast<int64_t>(stream.size()));
    engine.BeginVolume("SET.VXC", true);
    engine.VolumeBytes(Bytes(volume), volume.size());
    for (size_t at = 0, g = 0; at < stream.size(); at += c.group, ++g) {
      const std::string group = stream.substr(at, c.group);
      if (g % 2 == 1) {
        engine.Stream(Bytes(group), group.size());
      } else {
        leases.push_back(std::make_unique<ScribblingLease>(group));
        ScribblingLease& lease = *leases.back();
        for (size_t p = 0; p < group.size(); p += c.piece) {
          engine.StreamLeased(lease.data() + p, std::min(c.piece, group.size() - p), lease);
        }
      }
      // The group's "coded block": its record length copied, its bytes leased.
      const std::string coded = NoiseBytes(group.size() % 700 + 1, static_cast<uint32_t>(g));
      leases.push_back(std::make_unique<ScribblingLease>(coded));
      const std::string length = Le32(static_cast<int32_t>(coded.size()));
      engine.VolumeBytes(Bytes(length), length.size());
      engine.VolumeLeased(leases.back()->data(), coded.size(), *leases.back());
      volume += length + coded;
      engine.SendLeased();
    }
    engine.EndVolume(0);
    const StreamDigests d = engine.Finish();
    if (c.whole == WholeStream::kDigested) {
      EXPECT_EQ(d.stream, DigestOf(stream));
    } else {
      EXPECT_EQ(d.stream, Digest{});
    }
    EXPECT_EQ(d.size, static_cast<int64_t>(stream.size()));
    EXPECT_TRUE(d.complete);
    ASSERT_TRUE(d.bundle);
    ASSERT_EQ(d.members.size(), kFiles.size());
    for (size_t i = 0; i < kFiles.size(); ++i) EXPECT_EQ(d.members[i].digest, DigestOf(kFiles[i].data)) << i;
    ASSERT_EQ(d.volumes.size(), 1u);
    EXPECT_EQ(d.volumes[0].digest, DigestOf(volume));
    EXPECT_EQ(d.volumes[0].size, static_cast<int64_t>(volume.size()));
    for (const auto& lease : leases) {
      EXPECT_GT(lease->taken.load(), 0);
      EXPECT_EQ(lease->held.load(), 0) << "a hold was never given back";
    }
  }
}

TEST(DigestEngine, StopsFollowingAnEntryThatRunsPastTheStreamsSize) {
  const std::string bundle = Bundle(kFiles);
  for (const bool sized : {false, true}) {
    DigestEngine engine;
    if (sized) engine.ExpectStreamSize(static_cast<int64_t>(bundle.size()));
    const StreamDigests d = Digests(engine, bundle, {4096});
    EXPECT_TRUE(d.bundle) << sized;
    EXPECT_EQ(d.members.size(), kFiles.size()) << sized;
  }
  // Told a smaller size, the last entry runs past it: no bundle.
  DigestEngine engine;
  engine.ExpectStreamSize(static_cast<int64_t>(bundle.size()) - 1);
  const StreamDigests d = Digests(engine, bundle, {4096});
  EXPECT_FALSE(d.bundle);
  EXPECT_EQ(d.stream, DigestOf(bundle));
}

TEST(DigestEngine, FindsNoMembersInAStreamThatIsNoBundle) {
  const std::string bundle = Bundle(kFiles);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one byte short", bundle.substr(0, bundle.size() - 1)},
      {"one byte more", bundle + "x"},
      {"a negative FileSize", Le32(-5) + std::string(200, ' ')},
      {"a plain file", MixedBytes(5000, 9)},
      {"no bytes", ""},
  };
  for (const auto& [what, stream] : cases) {
    DigestEngine engine;
    const StreamDigests d = Digests(engine, stream, {4096});
    EXPECT_FALSE(d.bundle) << what;
    EXPECT_TRUE(d.members.empty()) << what;
    EXPECT_EQ(d.stream, DigestOf(stream)) << what;
  }
}

TEST(DigestEngine, APlanPlacesMembersPastADamagedHeader) {
  std::string stream = Bundle(kFiles);
  // The first entry's FileSize: followed, the chain would go astray.
  stream[1] ^= 0x40;
  DigestEngine engine(Sizes(kFiles));
  const StreamDigests d = Digests(engine, stream, {4096});
  ASSERT_EQ(d.members.size(), kFiles.size());
  EXPECT_NE(d.members[0].headerSize, static_cast<int32_t>(kFiles[0].data.size()));
  EXPECT_EQ(d.members[0].digest, DigestOf(kFiles[0].data));  // its data is intact
  for (size_t i = 1; i < kFiles.size(); ++i) {
    EXPECT_TRUE(d.members[i].complete) << i;
    EXPECT_EQ(d.members[i].headerSize, static_cast<int32_t>(kFiles[i].data.size())) << i;
    EXPECT_EQ(d.members[i].digest, DigestOf(kFiles[i].data)) << i;
  }
}

TEST(DigestEngine, LostBytesSpoilOnlyTheMembersTheyFallIn) {
  const std::string stream = Bundle(kFiles);
  const size_t fourth = stream.size() - kFiles[3].data.size() - 84;
  struct Case {
    const char* what;
    size_t lostAt;
    int64_t lost;                     // kUnknownSize: the rest is unplaced
    std::vector<bool> completeAfter;  // for each member
  };
  const std::vector<Case> cases = {
      {"in the first file's data", 500, 4096, {false, true, true, true}},
      {"in the fourth file's header", fourth + 10, 20, {true, true, true, false}},
      {"of unknown size in the second header", 10084 + 5, kUnknownSize, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    DigestEngine engine(Sizes(kFiles));
    engine.Stream(Bytes(stream), c.lostAt);
    engine.StreamLost(c.lost);
    if (c.lost != kUnknownSize) {
      const size_t resume = c.lostAt + static_cast<size_t>(c.lost);
      engine.Stream(Bytes(stream) + resume, stream.size() - resume);
    }
    const StreamDigests d = engine.Finish();
    EXPECT_FALSE(d.complete) << c.what;
    ASSERT_EQ(d.members.size(), kFiles.size()) << c.what;
    for (size_t i = 0; i < kFiles.size(); ++i) {
      EXPECT_EQ(d.members[i].complete, c.completeAfter[i]) << c.what << ", member " << i;
      if (c.completeAfter[i]) {
        EXPECT_EQ(d.members[i].digest, DigestOf(kFiles[i].data)) << c.what << ", " << i;
      }
    }
  }
}

TEST(DigestEngine, TakesAVolumeAsItEndsUpOnDisk) {
  // Volumes as the writer makes them: MoreVolumes 0 at first, rewritten on
  // closing, then the files as they are on disk. The lane guesses the field
  // from the volume before; a wrong guess is hashed again from the file.
  ArchiveSandbox sandbox;
  const std::string records = Le32(5) + "abcde" + Le32(3000) + MixedBytes(3000, 4);
  const std::vector<int32_t> ends = {1, 1, 0, 1, 0};  // two sets, one after the other
  DigestEngine engine;
  std::vector<std::string> onDisk;
  for (size_t i = 0; i < ends.size(); ++i) {
    const std::string written = Le32(0) + Le32(static_cast<int32_t>(i + 1)) + Le32(99999) + records;
    onDisk.push_back(Le32(ends[i]) + written.substr(4));
    const std::string path = sandbox.Path("SET." + std::to_string(i));
    WriteBytes(path, onDisk.back());
    engine.BeginVolume(path, true);
    engine.VolumeBytes(Bytes(written), 2);  // the placeholder arrives in pieces too
    engine.VolumeBytes(Bytes(written) + 2, written.size() - 2);
    engine.EndVolume(ends[i]);
  }
  engine.BeginVolume("read back");
  engine.VolumeBytes(Bytes(onDisk[0]), onDisk[0].size());
  engine.EndVolume();
  const StreamDigests d = engine.Finish();
  ASSERT_EQ(d.volumes.size(), ends.size() + 1);
  for (size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(d.volumes[i].digest, DigestOf(onDisk[i])) << i;
    EXPECT_EQ(d.volumes[i].size, static_cast<int64_t>(onDisk[i].size())) << i;
  }
  EXPECT_EQ(d.volumes.back().digest, DigestOf(onDisk[0]));
  EXPECT_EQ(d.volumes.back().name, "read back");
}

TEST(DigestEngine, ReadsAVolumeBackAsItIsWritten) {
  // The writer appends through its own buffer; the lane is told only how
  // many bytes went out and reads them from the file itself.
  ArchiveSandbox sandbox;
  const std::string path = sandbox.Path("SET.VXC");
  const std::string volume = Le32(0) + Le32(1) + Le32(50000) + Le32(50000) + MixedBytes(50000, 8);
  for (const bool whole : {true, false}) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    DigestEngine engine;
    engine.BeginVolume(path, true);
    for (size_t at = 0; at < volume.size(); at += 3000) {
      const size_t n = std::min<size_t>(3000, volume.size() - at);
      std::fwrite(volume.data() + at, 1, n, out);
      engine.VolumeWritten(n);
    }
    if (!whole) engine.VolumeWritten(1);  // a byte said to be written that the file never gets
    std::fclose(out);
    engine.EndVolume(0);
    if (!whole) {
      EXPECT_THROW(engine.Finish(), std::runtime_error);
      continue;
    }
    const StreamDigests d = engine.Finish();
    ASSERT_EQ(d.volumes.size(), 1u);
    EXPECT_EQ(d.volumes[0].digest, DigestOf(volume));
    EXPECT_EQ(d.volumes[0].size, static_cast<int64_t>(volume.size()));
  }
}

TEST(DigestEngine, WantsTheFileOfAVolumeWhoseGuessWasWrong) {
  DigestEngine engine;
  const std::string written = Le32(0) + Le32(1) + Le32(10) + Le32(2) + "ab";
  engine.BeginVolume("/no/such/volume", true);
  engine.VolumeBytes(Bytes(written), written.size());
  engine.EndVolume(1);
  EXPECT_THROW(engine.Finish(), std::runtime_error);
}

TEST(DigestEngine, KeepsUpWithALaneThatOutrunsItAndGivesUpNoBytes) {
  // Far more bytes than the queue holds, fed from two threads at once.
  const std::string chunk = NoiseBytes(4096, 7);
  constexpr int kChunks = 2000;
  DigestEngine engine;
  Sha256 stream, volume;
  std::thread volumes([&] {
    engine.BeginVolume("v");
    for (int i = 0; i < kChunks; ++i) engine.VolumeBytes(Bytes(chunk), 100 + static_cast<size_t>(i % 7));
    engine.EndVolume();
  });
  for (int i = 0; i < kChunks; ++i) {
    engine.Stream(Bytes(chunk), chunk.size());
    stream.Update(chunk.data(), chunk.size());
  }
  volumes.join();
  for (int i = 0; i < kChunks; ++i) volume.Update(chunk.data(), 100 + static_cast<size_t>(i % 7));
  const StreamDigests d = engine.Finish();
  EXPECT_EQ(d.stream, stream.Finish());
  EXPECT_EQ(d.size, int64_t{kChunks} * 4096);
  ASSERT_EQ(d.volumes.size(), 1u);
  EXPECT_EQ(d.volumes[0].digest, volume.Finish());
}

TEST(DigestEngine, HandsBackAFailureOfItsThread) {
  DigestEngine engine;
  engine.VolumeBytes(Bytes(std::string("x")), 1);  // outside a volume
  engine.Stream(Bytes(std::string("y")), 1);
  EXPECT_THROW(engine.Finish(), std::logic_error);
}

}  // namespace
}  // namespace vamor::test
