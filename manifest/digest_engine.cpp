#include "manifest/digest_engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "archive/bundle_format.h"
#include "common/byte_order.h"
#include "fileio/files.h"
#include "inspect/set_walk.h"
#include "platform/threads.h"
#include "archive/volume_format.h"

namespace vamor {
namespace {

// The members of a bundle, back to back from the stream's start: each an
// 84-byte header, then its FileData. Fed the stream in order, holes
// included.
class MemberTracker {
 public:
  MemberTracker() = default;
  explicit MemberTracker(std::vector<int32_t> plan) : m_plan(std::move(plan)), m_planned(true) {}

  // data null: size bytes lost.
  void Feed(const uint8_t* data, size_t size) {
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

  std::deque<MemberDigest> Finish(int64_t streamSize, bool complete, bool* bundle) {
    if (m_open) m_members.push_back(m_current);  // cut short by the stream's end: not complete
    if (m_planned) {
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
      m_headerLost = true;
    }
    m_headerBytes += static_cast<int>(take);
    if (m_headerBytes == kBundleEntryHeaderSize) HeaderComplete();
    return take;
  }

  void HeaderComplete() {
    m_current.headerRead = !m_headerLost;
    if (m_current.headerRead) {
      BundleEntryHeader header = DecodeBundleEntryHeader(m_header);
      m_current.headerSize = header.fileSize;
      m_current.name = std::move(header.name);
    }
    if (m_planned) {
      m_current.size = m_plan[m_members.size()];
    } else if (!m_current.headerRead || m_current.headerSize < 0 ||
               (m_expected >= 0 && m_current.offset + kBundleEntryHeaderSize + m_current.headerSize > m_expected)) {
      // Without its FileSize the chain cannot be followed.
      m_broken = true;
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
    m_current.digest = m_sha.Finish();
    m_current.complete = m_current.headerRead && !m_dataLost;
    m_members.push_back(m_current);
    m_open = false;
  }

  std::vector<int32_t> m_plan;
  bool m_planned = false;
  std::deque<MemberDigest> m_members;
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
    if (m_pending && m_current->size < 4) {
      const size_t placeholder = std::min(size, static_cast<size_t>(4 - m_current->size));
      m_current->size += static_cast<int64_t>(placeholder);
      data += placeholder;
      size -= placeholder;
    }
    m_sha.Update(data, size);
    m_current->size += static_cast<int64_t>(size);
  }

  // count more bytes were written to the volume's file: whatever of them
  // has reached the file is read from there and hashed.
  void Written(int64_t count) {
    if (!m_current) throw std::logic_error("volume bytes outside a volume");
    m_written += count;
    ReadWritten();
  }

  void End(int64_t moreVolumes, std::vector<VolumeDigest>* out) {
    if (!m_current) throw std::logic_error("a volume ended that was not begun");
    if (m_reader) {
      // The file is closed: all of it is there.
      ReadWritten();
      m_reader.reset();
      if (m_current->size != m_written) {
        throw std::runtime_error(m_current->name + ": the volume read back is not the one written");
      }
    }
    m_written = 0;
    m_current->digest = m_sha.Finish();
    if (m_pending && moreVolumes != m_guess) {
      m_current->digest = HashFile(m_current->name, m_current->size);
      m_guess = static_cast<int32_t>(moreVolumes);
    }
    out->push_back(*m_current);
    m_current.reset();
  }

 private:
  void ReadWritten() {
    if (!m_reader) {
      // Unbuffered reads, which see the bytes the file gains after an end
      // was met (a C stream need not, and on Windows does not).
      m_reader = std::make_unique<fileio::SourceFile>();
      if (!m_reader->Open(m_current->name, true)) {
        m_reader.reset();
        throw std::runtime_error(m_current->name + ": the volume being written cannot be read");
      }
      m_buffer.resize(kDigestChunk);
    }
    while (m_current->size < m_written) {
      const auto want = static_cast<size_t>(std::min<int64_t>(m_written - m_current->size, kDigestChunk));
      const long got = m_reader->Read(m_buffer.data(), want);
      if (got < 0) throw std::runtime_error(m_current->name + ": the volume being written cannot be read");
      if (got == 0) break;
      Bytes(m_buffer.data(), static_cast<size_t>(got));
    }
  }

  // The file as it is on disk; it must hold the bytes that were fed.
  Digest HashFile(const std::string& path, int64_t size) {
    fileio::SourceFile file;
    if (!file.Open(path, true)) throw std::runtime_error(path + ": the volume cannot be read back to take its checksum");
    std::vector<uint8_t> buffer(kDigestChunk);
    int64_t total = 0;
    long got = 0;
    while ((got = file.Read(buffer.data(), buffer.size())) > 0) {
      m_sha.Update(buffer.data(), static_cast<size_t>(got));
      total += got;
    }
    const bool failed = got < 0;
    if (failed || total != size) {
      throw std::runtime_error(path + ": the volume read back is not the one written");
    }
    return m_sha.Finish();
  }

  std::optional<VolumeDigest> m_current;
  bool m_pending = false;
  int32_t m_guess = 0;
  Sha256 m_sha;
  std::unique_ptr<fileio::SourceFile> m_reader;  // the volume's file while it is being written
  int64_t m_written = 0;     // bytes written to it so far
  std::vector<uint8_t> m_buffer;
};

// Copied bytes that ride ahead of a leased piece in the same item.
constexpr size_t kSmallBytes = 64;

}  // namespace

class DigestEngine::Hold {
 public:
  Hold() = default;
  // A hold the caller has already taken.
  static Hold Adopt(pipeline::Lease* lease) {
    Hold hold;
    hold.m_lease = lease;
    return hold;
  }
  Hold(const Hold& other) : m_lease(other.m_lease) {
    if (m_lease) m_lease->Take();
  }
  Hold(Hold&& other) noexcept : m_lease(std::exchange(other.m_lease, nullptr)) {}
  Hold& operator=(Hold other) noexcept {
    std::swap(m_lease, other.m_lease);
    return *this;
  }
  ~Hold() {
    if (m_lease) m_lease->Return();
  }
  bool held() const { return m_lease != nullptr; }

 private:
  pipeline::Lease* m_lease = nullptr;
};

// What a lane is handed. The bytes of kBytes are, in this order, those of
// the copied buffer, the few copied ones of small, and the leased piece.
struct DigestEngine::Item {
  enum class Op { kBytes, kWritten, kLost, kExpectSize, kBegin, kBeginPending, kEnd, kStop };
  Op op = Op::kStop;
  Buffer bytes;
  uint8_t small[kSmallBytes] = {};
  size_t smallSize = 0;
  const uint8_t* span = nullptr;
  size_t spanSize = 0;
  Hold hold;  // on the storage of span
  int64_t value = 0;
  std::string name;

  template <typename F>
  void ForEachPiece(F&& f) const {
    if (bytes && !bytes->empty()) f(bytes->data(), bytes->size());
    if (smallSize > 0) f(small, smallSize);
    if (spanSize > 0) f(span, spanSize);
  }
  size_t Size() const { return (bytes ? bytes->size() : 0) + smallSize + spanSize; }
};

// One thread behind a queue: copied buffers wait in it at most
// kDigestQueueDepth at a time; leased pieces are bounded by the storage
// their lease holds. Handle runs on the thread; after a failure the queue
// is still drained (and every hold given back), so that no feeder waits for
// ever.
class DigestEngine::Lane {
 public:
  using Op = Item::Op;

  virtual ~Lane() = default;

  // The lane keeps the asynchronous signals away, as the block road's
  // threads do, so that vamor's handler runs on the thread that writes the
  // volumes and nothing is written after it has removed them.
  void Start() {
    m_thread = std::thread([this] {
      platform::KeepSignalsAway();
      Run();
    });
  }
  // Bytes wake the lane only once a few have gathered: a lane that keeps up
  // would otherwise be woken, at the cost of a system call, for every one.
  // Leased bytes wake it at once: their storage is wanted back.
  void Push(Item item) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (Enqueue(lock, std::move(item))) m_notEmpty.notify_one();
  }
  void Push(std::vector<Item>* items) {
    std::unique_lock<std::mutex> lock(m_mutex);
    bool wake = false;
    for (Item& item : *items) wake = Enqueue(lock, std::move(item)) || wake;
    items->clear();
    if (wake) m_notEmpty.notify_one();
  }
  void Push(Op op, int64_t value = 0, const std::string& name = {}) {
    Item item;
    item.op = op;
    item.value = value;
    item.name = name;
    Push(std::move(item));
  }
  // Waits for the thread; rethrows what failed on it.
  void Stop() {
    if (!m_thread.joinable()) return;
    Push(Op::kStop);
    m_thread.join();
    if (m_error) std::rethrow_exception(m_error);
  }

 protected:
  virtual void Handle(const Item& item) = 0;
  // The destructor of a derived lane stops the thread before its state goes.
  void Join() {
    if (!m_thread.joinable()) return;
    Push(Op::kStop);
    m_thread.join();
  }

 private:
  // True when the lane is to be woken for it.
  bool Enqueue(std::unique_lock<std::mutex>& lock, Item item) {
    const bool copied = item.bytes != nullptr;
    const bool wakeNow = (item.op != Op::kBytes && item.op != Op::kWritten) || item.hold.held();
    if (copied) {
      m_notFull.wait(lock, [this] { return m_copied < kDigestQueueDepth; });
      ++m_copied;
    }
    m_queue.push_back(std::move(item));
    return wakeNow || m_copied >= kDigestQueueDepth / 2;
  }

  void Run() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return !m_queue.empty(); });
        item = std::move(m_queue.front());
        m_queue.pop_front();
        if (item.bytes) {
          --m_copied;
          m_notFull.notify_one();
        }
      }
      if (item.op == Op::kStop) return;
      if (m_error) continue;
      try {
        Handle(item);
      } catch (...) {
        m_error = std::current_exception();
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_notEmpty;
  std::condition_variable m_notFull;
  std::deque<Item> m_queue;
  size_t m_copied = 0;  // items of m_queue with a copied buffer
  std::exception_ptr m_error;
  std::thread m_thread;
};

class DigestEngine::StreamLane final : public Lane {
 public:
  ~StreamLane() override { Join(); }
  void Fill(StreamDigests* out) {
    out->stream = m_sha.Finish();
    out->size = m_size;
    out->complete = m_complete;
  }

 private:
  void Handle(const Item& item) override {
    if (item.op == Op::kBytes) {
      item.ForEachPiece([this](const uint8_t* data, size_t size) { m_sha.Update(data, size); });
      m_size += static_cast<int64_t>(item.Size());
    } else if (item.op == Op::kLost) {
      m_complete = false;
      if (item.value != kUnknownSize) m_size += item.value;
    }
  }

  Sha256 m_sha;
  int64_t m_size = 0;
  bool m_complete = true;
};

class DigestEngine::MemberLane final : public Lane {
 public:
  MemberLane() = default;
  explicit MemberLane(std::vector<int32_t> plan) : m_tracker(std::move(plan)) {}
  ~MemberLane() override { Join(); }
  // withStream: the stream lane gives the size and completeness.
  void Fill(StreamDigests* out, bool withStream) {
    out->members = m_tracker.Finish(m_size, m_complete, &out->bundle);
    if (!withStream) {
      out->size = m_size;
      out->complete = m_complete;
    }
  }

 private:
  void Handle(const Item& item) override {
    switch (item.op) {
      case Op::kExpectSize: m_tracker.ExpectSize(item.value); break;
      case Op::kBytes:
        item.ForEachPiece([this](const uint8_t* data, size_t size) { m_tracker.Feed(data, size); });
        m_size += static_cast<int64_t>(item.Size());
        break;
      case Op::kLost:
        m_complete = false;
        if (item.value == kUnknownSize) {
          m_tracker.LoseRest();
        } else {
          m_tracker.Feed(nullptr, static_cast<size_t>(item.value));
          m_size += item.value;
        }
        break;
      default: break;
    }
  }

  MemberTracker m_tracker;
  int64_t m_size = 0;
  bool m_complete = true;
};

class DigestEngine::VolumeLane final : public Lane {
 public:
  ~VolumeLane() override { Join(); }
  void Fill(StreamDigests* out) { out->volumes = std::move(m_volumes); }

 private:
  void Handle(const Item& item) override {
    switch (item.op) {
      case Op::kBegin:
      case Op::kBeginPending: m_hasher.Begin(item.name, item.op == Op::kBeginPending); break;
      case Op::kBytes:
        item.ForEachPiece([this](const uint8_t* data, size_t size) { m_hasher.Bytes(data, size); });
        break;
      case Op::kWritten: m_hasher.Written(item.value); break;
      case Op::kEnd: m_hasher.End(item.value, &m_volumes); break;
      default: break;
    }
  }

  VolumeHasher m_hasher;
  std::vector<VolumeDigest> m_volumes;
};

DigestEngine::DigestEngine(WholeStream whole)
    : m_stream(whole == WholeStream::kDigested ? std::make_unique<StreamLane>() : nullptr),
      m_members(std::make_unique<MemberLane>()),
      m_volumes(std::make_unique<VolumeLane>()),
      m_volumeBatch(std::make_unique<std::vector<Item>>()) {
  if (m_stream) m_stream->Start();
  m_members->Start();
  m_volumes->Start();
}

DigestEngine::DigestEngine(std::vector<int32_t> plannedSizes, WholeStream whole)
    : m_stream(whole == WholeStream::kDigested ? std::make_unique<StreamLane>() : nullptr),
      m_members(std::make_unique<MemberLane>(std::move(plannedSizes))),
      m_volumes(std::make_unique<VolumeLane>()),
      m_volumeBatch(std::make_unique<std::vector<Item>>()) {
  if (m_stream) m_stream->Start();
  m_members->Start();
  m_volumes->Start();
}

DigestEngine::~DigestEngine() {
  // Holds kept back are given back; the lanes' own go as they stop.
  m_volumeBatch->clear();
  if (m_spanLease) m_spanLease->Return();
}

void DigestEngine::ExpectStreamSize(int64_t size) {
  FlushStream();
  m_members->Push(Lane::Op::kExpectSize, size);
}

void DigestEngine::Gather(Buffer* fill, std::vector<Buffer>* pool, const uint8_t* data, size_t size,
                          void (DigestEngine::*flush)()) {
  while (size > 0) {
    if (!*fill) *fill = Reuse(pool);
    const size_t take = std::min(size, kDigestChunk - (*fill)->size());
    (*fill)->insert((*fill)->end(), data, data + take);
    data += take;
    size -= take;
    if ((*fill)->size() == kDigestChunk) (this->*flush)();
  }
}

void DigestEngine::Stream(const uint8_t* data, size_t size) {
  if (m_spanLease) FlushStream();
  Gather(&m_streamFill, &m_streamPool, data, size, &DigestEngine::FlushStream);
}

void DigestEngine::StreamLeased(const uint8_t* data, size_t size, pipeline::Lease& lease) {
  if (size == 0) return;
  if (m_spanLease == &lease && m_spanBegin + m_spanSize == data) {
    m_spanSize += size;
    return;
  }
  FlushStream();
  lease.Take();
  m_spanLease = &lease;
  m_spanBegin = data;
  m_spanSize = size;
}

void DigestEngine::StreamLost(int64_t size) {
  FlushStream();
  if (m_stream) m_stream->Push(Lane::Op::kLost, size);
  m_members->Push(Lane::Op::kLost, size);
}

void DigestEngine::PushVolume(Item item) {
  const bool held = item.hold.held();
  m_volumeBatch->push_back(std::move(item));
  // Copied bytes and marks go at once, as they always did; leased pieces a
  // few at a time, or when the road has done with their lease.
  constexpr size_t kBatch = 32;
  if (!held || m_volumeBatch->size() >= kBatch) m_volumes->Push(m_volumeBatch.get());
}

void DigestEngine::BeginVolume(const std::string& name, bool headerPending) {
  Item item;
  item.op = headerPending ? Lane::Op::kBeginPending : Lane::Op::kBegin;
  item.name = name;
  PushVolume(std::move(item));
}

void DigestEngine::VolumeBytes(const uint8_t* data, size_t size) {
  Gather(&m_volumeFill, &m_volumePool, data, size, &DigestEngine::FlushVolume);
}

void DigestEngine::VolumeLeased(const uint8_t* data, size_t size, pipeline::Lease& lease) {
  if (size == 0) return;
  Item item;
  item.op = Lane::Op::kBytes;
  if (m_volumeFill && !m_volumeFill->empty()) {
    if (m_volumeFill->size() <= kSmallBytes) {
      // A record's length and the like ride along instead of a buffer.
      std::copy(m_volumeFill->begin(), m_volumeFill->end(), item.small);
      item.smallSize = m_volumeFill->size();
      m_volumeFill->clear();
    } else {
      FlushVolume();
    }
  }
  lease.Take();
  item.span = data;
  item.spanSize = size;
  item.hold = Hold::Adopt(&lease);
  PushVolume(std::move(item));
}

void DigestEngine::SendLeased() {
  FlushStream();
  if (!m_volumeBatch->empty()) m_volumes->Push(m_volumeBatch.get());
}

void DigestEngine::VolumeWritten(size_t count) {
  m_unread += static_cast<int64_t>(count);
  if (m_unread >= static_cast<int64_t>(kDigestChunk)) FlushWritten();
}

void DigestEngine::FlushWritten() {
  if (m_unread == 0) return;
  Item item;
  item.op = Lane::Op::kWritten;
  item.value = m_unread;
  m_unread = 0;
  PushVolume(std::move(item));
}

void DigestEngine::EndVolume(int32_t moreVolumes) {
  FlushWritten();
  FlushVolume();
  Item item;
  item.op = Lane::Op::kEnd;
  item.value = moreVolumes;
  PushVolume(std::move(item));
}

StreamDigests DigestEngine::Finish() {
  if (m_finished) throw std::logic_error("digest engine finished twice");
  m_finished = true;
  FlushStream();
  FlushVolume();
  FlushWritten();
  SendLeased();
  std::exception_ptr failed;
  for (Lane* lane : {static_cast<Lane*>(m_stream.get()), static_cast<Lane*>(m_members.get()),
                     static_cast<Lane*>(m_volumes.get())}) {
    if (!lane) continue;
    try {
      lane->Stop();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
  StreamDigests result;
  if (m_stream) m_stream->Fill(&result);
  m_members->Fill(&result, m_stream != nullptr);
  m_volumes->Fill(&result);
  return result;
}

DigestEngine::Buffer DigestEngine::Reuse(std::vector<Buffer>* pool) {
  // A lane lets go of a buffer once it is hashed; then the pool holds the
  // only reference left, and no other thread can take a new one.
  for (const Buffer& b : *pool) {
    if (b.use_count() == 1) {
      b->clear();
      return b;
    }
  }
  auto fresh = std::make_shared<std::vector<uint8_t>>();
  fresh->reserve(kDigestChunk);
  // Two lanes' queues and the buffer being filled: more are never held.
  if (pool->size() < 2 * kDigestQueueDepth + 4) pool->push_back(fresh);
  return fresh;
}

// Whichever is pending: the leased run of bytes or the copied buffer (a
// call of the one kind hands on what the other kind gathered).
void DigestEngine::FlushStream() {
  Item item;
  item.op = Lane::Op::kBytes;
  if (m_spanLease) {
    item.span = m_spanBegin;
    item.spanSize = m_spanSize;
    item.hold = Hold::Adopt(std::exchange(m_spanLease, nullptr));
    m_spanBegin = nullptr;
    m_spanSize = 0;
  } else if (m_streamFill && !m_streamFill->empty()) {
    item.bytes = std::move(m_streamFill);
  } else {
    return;
  }
  if (m_stream) {
    m_members->Push(item);
    m_stream->Push(std::move(item));
  } else {
    m_members->Push(std::move(item));
  }
}

void DigestEngine::FlushVolume() {
  if (!m_volumeFill || m_volumeFill->empty()) return;
  Item item;
  item.op = Lane::Op::kBytes;
  item.bytes = std::move(m_volumeFill);
  PushVolume(std::move(item));
}

}  // namespace vamor
