/*
 * Hashes a stream, the members inside it and the volumes that carry it on a background thread
 * while the caller goes on producing bytes. Bytes are gathered into chunks, queued as Items by
 * Push and taken by Run, which hands them to Worker; there the stream hash, MemberTracker and
 * VolumeHasher take their shares. Stream and volume bytes fill separate buffers, so order is kept
 * within each of the two but not between them. Results, or an exception stored by the thread, come
 * out in Finish.
 */
#include "inspect/digest_engine.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "archive/bundle_format.h"
#include "common/byte_order.h"
#include "inspect/set_walk.h"
#include "archive/volume_format.h"

namespace vamor {
namespace {

// The members of a bundle, back to back from the stream's start: each an
// 84-byte header, then its FileData. Fed the stream in order, holes
// included.
class MemberTracker {
 public:
  MemberTracker() = default;
  // With a plan, member boundaries come from the given sizes instead of the headers, so a lost or
  // altered header does not hide the members after it.
  explicit MemberTracker(std::vector<int32_t> plan) : m_plan(std::move(plan)), m_planned(true) {}

  // data null: size bytes lost.
  void Feed(const uint8_t* data, size_t size) {
    // Each pass uses bytes of one header or of one member's data, so a block may span several
    // members. A member of size 0 closes as soon as its header is whole, because m_left is already
    // 0.
    while (size > 0 && !m_stopped) {
      if (!m_open && !Start()) return;
      const size_t used = m_headerBytes < kBundleEntryHeaderSize ? Header(data, size) : Data(data, size);
      m_position += static_cast<int64_t>(used);
      if (data) data += used;
      size -= used;
      if (m_open && m_headerBytes == kBundleEntryHeaderSize && m_left == 0) Close();
    }
  }

  // The position in the stream is gone: no later member can be placed.
  void LoseRest() { m_stopped = true; }

  void ExpectSize(int64_t size) { m_expected = size; }

  std::vector<MemberDigest> Finish(int64_t streamSize, bool complete, bool* bundle) {
    if (m_open) m_members.push_back(m_current);  // cut short by the stream's end: not complete
    if (m_planned) {
      // Planned members that the stream never reached are added, so that index i of the result
      // stays index i of the plan.
      for (size_t i = m_members.size(); i < m_plan.size(); ++i) {
        MemberDigest missing;
        missing.offset = -1;
        missing.size = m_plan[i];
        m_members.push_back(missing);
      }
      *bundle = true;
      return std::move(m_members);
    }
    *bundle = complete && !m_broken && !m_open && !m_members.empty() && m_position == streamSize;
    // Sizes taken from headers count only when the chain used up the whole stream exactly;
    // otherwise what looked like members is dropped.
    if (!*bundle) m_members.clear();
    return std::move(m_members);
  }

 private:
  bool Start() {
    if (m_planned && m_members.size() == m_plan.size()) {
      m_stopped = true;  // bytes past the planned members
      return false;
    }
    m_current = MemberDigest{};
    m_current.offset = m_position;
    m_headerBytes = 0;
    m_headerLost = false;
    m_dataLost = false;
    m_open = true;
    return true;
  }

  size_t Header(const uint8_t* data, size_t size) {
    const size_t take = std::min(size, static_cast<size_t>(kBundleEntryHeaderSize - m_headerBytes));
    if (data) {
      std::copy(data, data + take, m_header + m_headerBytes);
    } else {
      // One lost byte spoils the header, but its bytes are still counted so that the start of the
      // data is found.
      m_headerLost = true;
    }
    m_headerBytes += static_cast<int>(take);
    if (m_headerBytes == kBundleEntryHeaderSize) HeaderComplete();
    return take;
  }

  void HeaderComplete() {
    m_current.headerRead = !m_headerLost;
    if (m_current.headerRead) {
      m_current.headerSize = LoadLe32(m_header);
      m_current.name = BundleNameFromField(m_header + 4);
    }
    if (m_planned) {
      // The open member is not in m_members yet, so the length of that vector is the member's own
      // index in the plan.
      m_current.size = m_plan[m_members.size()];
    } else if (!m_current.headerRead || m_current.headerSize < 0 ||
               (m_expected >= 0 && m_current.offset + kBundleEntryHeaderSize + m_current.headerSize > m_expected)) {
      // Without its FileSize the chain cannot be followed.
      m_broken = true;
      // With an expected size of 500, a first header claiming 1000 bytes would end at 1084, so
      // tracking stops here. Clearing m_open keeps Finish from adding the member.
      m_stopped = true;
      m_open = false;
      return;
    } else {
      m_current.size = m_current.headerSize;
    }
    m_left = m_current.size;
  }

  size_t Data(const uint8_t* data, size_t size) {
    const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), m_left));
    if (data) {
      m_sha.Update(data, take);
    } else {
      m_dataLost = true;
    }
    m_left -= static_cast<int64_t>(take);
    return take;
  }

  void Close() {
    // The same m_sha goes on to the next member, which relies on Finish leaving it ready for new
    // input. If data was lost, the digest covers just the bytes that came, and complete is false.
    m_current.digest = m_sha.Finish();
    m_current.complete = m_current.headerRead && !m_dataLost;
    m_members.push_back(m_current);
    m_open = false;
  }

  std::vector<int32_t> m_plan;
  bool m_planned = false;
  std::vector<MemberDigest> m_members;
  MemberDigest m_current;
  bool m_open = false;
  uint8_t m_header[kBundleEntryHeaderSize] = {};
  int m_headerBytes = 0;
  bool m_headerLost = false;
  bool m_dataLost = false;
  int64_t m_left = 0;      // FileData bytes still to come
  int64_t m_position = 0;  // in the stream
  int64_t m_expected = -1;  // the stream's size, when known
  bool m_stopped = false;
  bool m_broken = false;
  Sha256 m_sha;
};

// A volume's digest. While its MoreVolumes field is pending, the field is
// taken to hold what the volume before it ended with (0 for the first: a
// set of one volume, or the last of a set, is hashed once); a volume that
// ends otherwise is hashed again from its file, which is whole by then.
class VolumeHasher {
 public:
  void Begin(const std::string& name, bool pending) {
    if (m_current) throw std::logic_error("a volume begun before the last one ended");
    m_current.emplace();
    m_current->name = name;
    m_pending = pending;
    if (pending) {
      uint8_t guess[4];
      StoreLe32(guess, m_guess);
      m_sha.Update(guess, sizeof guess);
    }
  }

  void Bytes(const uint8_t* data, size_t size) {
    if (!m_current) throw std::logic_error("volume bytes outside a volume");
    // The first four bytes are counted but not hashed, as Begin has already hashed the guess in
    // their place. They may come split: pieces of 3 and 5 bytes skip 3, then 1.
    if (m_pending && m_current->size < 4) {
      const size_t placeholder = std::min(size, static_cast<size_t>(4 - m_current->size));
      m_current->size += static_cast<int64_t>(placeholder);
      data += placeholder;
      size -= placeholder;
    }
    m_sha.Update(data, size);
    m_current->size += static_cast<int64_t>(size);
  }

  void End(int64_t moreVolumes, std::vector<VolumeDigest>* out) {
    if (!m_current) throw std::logic_error("a volume ended that was not begun");
    // This runs even when the guess proves wrong: HashFile uses the same m_sha, which must first
    // be rid of the bytes fed so far.
    m_current->digest = m_sha.Finish();
    // A first volume that ends with 0 keeps its digest. One that ends with 2 is read back, and 2
    // becomes the guess for the next pending volume.
    if (m_pending && moreVolumes != m_guess) {
      m_current->digest = HashFile(m_current->name, m_current->size);
      m_guess = static_cast<int32_t>(moreVolumes);
    }
    out->push_back(*m_current);
    m_current.reset();
  }

 private:
  // The file as it is on disk; it must hold the bytes that were fed.
  Digest HashFile(const std::string& path, int64_t size) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error(path + ": the volume cannot be read back to take its checksum");
    std::vector<uint8_t> buffer(kDigestChunk);
    int64_t total = 0;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      m_sha.Update(buffer.data(), got);
      total += static_cast<int64_t>(got);
    }
    // The error flag has to be read before fclose, after which file can no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || total != size) {
      throw std::runtime_error(path + ": the volume read back is not the one written");
    }
    return m_sha.Finish();
  }

  std::optional<VolumeDigest> m_current;
  bool m_pending = false;
  int32_t m_guess = 0;
  Sha256 m_sha;
};

}  // namespace

class DigestEngine::Worker {
 public:
  Worker() = default;
  explicit Worker(std::vector<int32_t> plan) : m_members(std::move(plan)) {}

  void Handle(const Item& item) {
    switch (item.op) {
      case Op::kExpectSize: m_members.ExpectSize(item.value); break;
      case Op::kStream:
        m_stream.Update(item.bytes.data(), item.bytes.size());
        m_members.Feed(item.bytes.data(), item.bytes.size());
        m_result.size += static_cast<int64_t>(item.bytes.size());
        break;
      case Op::kStreamLost:
        m_result.complete = false;
        // kUnknownSize is a marker and not a length, so it is tested before the cast to size_t.
        // Later stream bytes still enter the stream's hash and size, but no member can be placed
        // any more.
        if (item.value == kUnknownSize) {
          m_members.LoseRest();
        } else {
          // A null pointer with a length moves the tracker over the hole, so that members after it
          // can keep their offsets.
          m_members.Feed(nullptr, static_cast<size_t>(item.value));
          m_result.size += item.value;
        }
        break;
      case Op::kVolumeBegin:
      case Op::kVolumeBeginPending: m_volume.Begin(item.name, item.op == Op::kVolumeBeginPending); break;
      case Op::kVolumeBytes: m_volume.Bytes(item.bytes.data(), item.bytes.size()); break;
      case Op::kVolumeEnd: m_volume.End(item.value, &m_result.volumes); break;
      case Op::kStop: break;
    }
  }

  StreamDigests Finish() {
    m_result.stream = m_stream.Finish();
    // The size and the complete flag must be final by now, since they decide whether the members
    // found make a bundle.
    m_result.members = m_members.Finish(m_result.size, m_result.complete, &m_result.bundle);
    return std::move(m_result);
  }

 private:
  Sha256 m_stream;
  MemberTracker m_members;
  VolumeHasher m_volume;
  StreamDigests m_result;
};

// The thread starts in the constructor body, when the queue, the mutex and the worker that Run
// uses are already built.
DigestEngine::DigestEngine() : m_worker(std::make_unique<Worker>()) { m_thread = std::thread([this] { Run(); }); }

DigestEngine::DigestEngine(std::vector<int32_t> plannedSizes)
    : m_worker(std::make_unique<Worker>(std::move(plannedSizes))) {
  m_thread = std::thread([this] { Run(); });
}

DigestEngine::~DigestEngine() {
  // After Finish the thread is already joined. Otherwise, as when an exception unwinds the caller,
  // the stop item ends Run; without it join would wait forever. A default Item must therefore
  // carry Op::kStop.
  if (!m_thread.joinable()) return;
  Push(Item{});
  m_thread.join();
}

void DigestEngine::ExpectStreamSize(int64_t size) {
  Flush(&m_streamFill, Op::kStream);
  Control(Op::kExpectSize, size);
}

void DigestEngine::Stream(const uint8_t* data, size_t size) { Append(&m_streamFill, Op::kStream, data, size); }

void DigestEngine::StreamLost(int64_t size) {
  // Buffered bytes came before the hole and must be queued before it, or the tracker would place
  // them after it and shift the members.
  Flush(&m_streamFill, Op::kStream);
  Control(Op::kStreamLost, size);
}

void DigestEngine::BeginVolume(const std::string& name, bool headerPending) {
  Control(headerPending ? Op::kVolumeBeginPending : Op::kVolumeBegin, 0, name);
}

void DigestEngine::VolumeBytes(const uint8_t* data, size_t size) {
  Append(&m_volumeFill, Op::kVolumeBytes, data, size);
}

void DigestEngine::EndVolume(int32_t moreVolumes) {
  // The last partial chunk has to reach the hasher before the end item, or Bytes would find no
  // open volume and throw.
  Flush(&m_volumeFill, Op::kVolumeBytes);
  Control(Op::kVolumeEnd, moreVolumes);
}

StreamDigests DigestEngine::Finish() {
  if (m_finished) throw std::logic_error("digest engine finished twice");
  Flush(&m_streamFill, Op::kStream);
  Flush(&m_volumeFill, Op::kVolumeBytes);
  // The queue is first in, first out, so what was queued earlier is handled before the stop.
  // Nothing drains the queue afterwards, so no bytes may be fed after Finish.
  Push(Item{});
  m_thread.join();
  // Set before the rethrow, so that a second call reports the misuse instead of joining a thread
  // that is gone. The join above also makes the worker's writes to m_error visible here without
  // the lock.
  m_finished = true;
  if (m_error) std::rethrow_exception(m_error);
  return m_worker->Finish();
}

void DigestEngine::Append(std::vector<uint8_t>* fill, Op op, const uint8_t* data, size_t size) {
  while (size > 0) {
    // Capacity 0 marks a buffer whose storage went off with the last flush. Its replacement has
    // kDigestChunk bytes reserved, so the insert below does not reallocate.
    if (fill->capacity() == 0) *fill = SpareBuffer();
    // With room for 10 bytes and 25 to add, 10 complete the chunk, which is flushed, and 15 start
    // the next.
    const size_t take = std::min(size, kDigestChunk - fill->size());
    fill->insert(fill->end(), data, data + take);
    data += take;
    size -= take;
    if (fill->size() == kDigestChunk) Flush(fill, op);
  }
}

void DigestEngine::Flush(std::vector<uint8_t>* fill, Op op) {
  if (fill->empty()) return;
  Item item;
  item.op = op;
  item.bytes = std::move(*fill);
  fill->clear();
  Push(std::move(item));
}

void DigestEngine::Control(Op op, int64_t value, const std::string& name) {
  Item item;
  item.op = op;
  item.value = value;
  item.name = name;
  Push(std::move(item));
}

void DigestEngine::Push(Item item) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The caller waits here while kDigestQueueDepth items are queued, which bounds the memory held
  // when hashing is slower than feeding.
  m_notFull.wait(lock, [this] { return m_queue.size() < kDigestQueueDepth; });
  m_queue.push_back(std::move(item));
  m_notEmpty.notify_one();
}

std::vector<uint8_t> DigestEngine::SpareBuffer() {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_spare.empty()) {
      buffer = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  buffer.clear();
  buffer.reserve(kDigestChunk);
  return buffer;
}

void DigestEngine::Run() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_notEmpty.wait(lock, [this] { return !m_queue.empty(); });
      item = std::move(m_queue.front());
      m_queue.pop_front();
      m_notFull.notify_one();
    }
    if (item.op == Op::kStop) return;
    // After a failure the queue is still drained, so that no feeder waits.
    if (!m_error) {
      try {
        // Runs without the lock, so the caller can queue more while this item is hashed.
        m_worker->Handle(item);
      } catch (...) {
        m_error = std::current_exception();
      }
    }
    // Control items carry no such storage. Chunk buffers go back to SpareBuffer for reuse, at most
    // kDigestQueueDepth of them.
    if (item.bytes.capacity() >= kDigestChunk) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_spare.size() < kDigestQueueDepth) m_spare.push_back(std::move(item.bytes));
    }
  }
}

}  // namespace vamor
