// Hashing beside the road that reads or writes a set, on threads of its
// own: the road hands over bytes in order and goes on. Bytes the road keeps
// for the lanes (under a lease of the block pipeline) are read where they
// lie; others are copied into buffers of kDigestChunk bytes that wait in
// bounded queues (at most kDigestQueueDepth each). Either way a road that
// outruns the hashing waits for it rather than letting memory grow (the
// leased storage is the pipeline's fixed ring), and a road slower than it
// never waits.
// The stream's digest, the members' digests and the volumes' digests are
// taken on three threads, so that a road on many cores is not held to the
// speed of one.
//
// Two lanes, each fed by one thread at a time and independent of the other:
// - the stream: the expanded bytes of the set in stream order. They give the
//   stream's digest and the digest of each bundle member's FileData, found
//   either by following FileSize from the stream's start (a set being
//   written or sealed) or where a manifest's sizes put them (a set being
//   checked, so that one damaged header costs only its own member);
// - the volumes: the bytes of each volume file as written or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "manifest/sha256.h"
#include "pipeline/pipeline.h"

namespace vamor {

constexpr size_t kDigestChunk = 128 * 1024;
constexpr size_t kDigestQueueDepth = 8;

struct MemberDigest {
  int64_t offset = 0;       // of the entry's header in the stream
  int32_t size = 0;         // bytes of FileData hashed
  bool headerRead = false;  // the 84 header bytes were all seen
  int32_t headerSize = 0;   // FileSize as that header gives it
  std::string name;         // the name as the reader takes it from that header
  Digest digest{};
  bool complete = false;    // header and data all seen, none lost
};

struct VolumeDigest {
  std::string name;
  int64_t size = 0;
  Digest digest{};
};

struct StreamDigests {
  int64_t size = 0;       // bytes of the stream, lost ones of known size included
  bool complete = true;   // no byte was lost
  Digest stream{};        // meaningful only when complete
  bool bundle = false;    // followed: the entries led exactly to the end; planned: always
  // A deque: it grows without moving what it holds, and gives its memory
  // back piece by piece as it is taken from the front.
  std::deque<MemberDigest> members;
  std::vector<VolumeDigest> volumes;  // in the order they were begun
};

// Whether the digest of the whole stream is taken (on a lane of its own).
// Without it StreamDigests::stream stays empty; its size and completeness
// are still given.
enum class WholeStream { kDigested, kSkipped };

class DigestEngine {
 public:
  // Members followed by FileSize from the stream's start.
  explicit DigestEngine(WholeStream whole = WholeStream::kDigested);
  // Members of these FileSizes, back to back from the stream's start.
  explicit DigestEngine(std::vector<int32_t> plannedSizes, WholeStream whole = WholeStream::kDigested);
  ~DigestEngine();
  DigestEngine(const DigestEngine&) = delete;
  DigestEngine& operator=(const DigestEngine&) = delete;

  // The stream lane. Followed members: with the stream's size known, an
  // entry that would run past it ends the following at once (the stream is
  // then no bundle), so a single file is not hashed twice.
  void ExpectStreamSize(int64_t size);
  void Stream(const uint8_t* data, size_t size);
  // Bytes that stay where they are while a hold on lease is kept: the
  // lanes read them there, and give the hold back once they are hashed.
  // Bytes that follow each other in memory under one lease go as one piece.
  void StreamLeased(const uint8_t* data, size_t size, pipeline::Lease& lease);
  // size bytes of the stream that cannot be had; kUnknownSize (-1): the
  // position in the stream is lost for good.
  void StreamLost(int64_t size);

  // The volume lane. A volume being written has its MoreVolumes field
  // rewritten when it is closed: with headerPending the first 4 bytes fed
  // are a placeholder and moreVolumes at EndVolume their value. The lane
  // guesses it (what the volume before ended with); a volume that ends
  // otherwise is hashed again from its file name, which must then hold the
  // volume whole.
  void BeginVolume(const std::string& name, bool headerPending = false);
  void VolumeBytes(const uint8_t* data, size_t size);
  // As StreamLeased, for the volume lane.
  void VolumeLeased(const uint8_t* data, size_t size, pipeline::Lease& lease);
  // Hands on whatever leased bytes were kept back to be sent together: a
  // lease's storage is freed only once its bytes have reached the lanes.
  void SendLeased();
  // Instead of VolumeBytes, for a volume being written to the file its
  // name gives: count more bytes were written. They are read back from the
  // file on the lane's thread, so the feeder copies nothing.
  void VolumeWritten(size_t count);
  void EndVolume(int32_t moreVolumes = 0);

  // Waits for the hashing to catch up. Rethrows what failed on its thread.
  StreamDigests Finish();

 private:
  class Lane;
  class StreamLane;
  class MemberLane;
  class VolumeLane;
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;
  struct Item;
  // A hold on a lease, given back when the last copy goes.
  class Hold;

  // Copies data into *fill, a buffer of pool, handing on with flush every
  // buffer that it fills.
  void Gather(Buffer* fill, std::vector<Buffer>* pool, const uint8_t* data, size_t size,
              void (DigestEngine::*flush)());
  void FlushStream();
  void FlushVolume();
  void FlushStreamSpan();
  void PushVolume(Item item);
  void FlushWritten();
  // A buffer of the pool that no lane holds any more, or a new one: memory
  // once touched is used again rather than taken fresh from the system.
  static Buffer Reuse(std::vector<Buffer>* pool);

  // Each its own thread: the stream's digest, the members' digests (the
  // same buffers, shared), and the volumes'.
  std::unique_ptr<StreamLane> m_stream;
  std::unique_ptr<MemberLane> m_members;
  std::unique_ptr<VolumeLane> m_volumes;
  Buffer m_streamFill;  // these two and their pools touched only by the
  Buffer m_volumeFill;  // feeder of their lane
  std::vector<Buffer> m_streamPool;
  std::vector<Buffer> m_volumePool;
  // The leased run of stream bytes not yet handed on, and the volume lane's
  // items kept back to be handed on at once.
  const uint8_t* m_spanBegin = nullptr;
  size_t m_spanSize = 0;
  pipeline::Lease* m_spanLease = nullptr;
  std::unique_ptr<std::vector<Item>> m_volumeBatch;
  int64_t m_unread = 0;  // VolumeWritten bytes not yet handed to the lane
  bool m_finished = false;
};

}  // namespace vamor
