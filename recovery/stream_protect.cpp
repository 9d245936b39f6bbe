#include "recovery/stream_protect.h"

#include <algorithm>
#include <cstring>

#include "common/path_text.h"
#include "platform/threads.h"
#include "recovery/checksums.h"
#include "recovery/file_io.h"
#include "recovery/par2_format.h"

namespace vamor::recovery {
namespace {

// Slices beyond the budget that wait for the hashing thread at once: the
// writer waits past that.
constexpr uint64_t kInFlightBytes = 64u << 20;
// Slices read back at once while the workers add the ones before.
constexpr uint64_t kReadBackBytes = 32u << 20;

uint64_t Ceil(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit; }

}  // namespace

struct StreamProtector::File {
  size_t lane = 0;  // the hashing thread of its slices
  std::string name;
  std::filesystem::path path;
  uint64_t length = 0;
  // Written by the writer before the slice's task, then read by the
  // hashing thread: the first slices (until End), and the others kept.
  std::vector<Buffer> head;
  std::vector<Buffer> kept;  // one per slice past the head; empty when not kept
  bool keepHead = false;
  // The hashing thread's until Drain.
  std::vector<SliceChecksum> sums;
  Md5 md5;
  Md5Digest md5Digest{};
  Md5Digest first16k{};
  // The first slice's MD5, from the file's MD5 as it passed the slice's
  // end (the first slice is hashed once), unless the head is rewritten.
  Md5Digest firstSliceMd5{};
  bool md5Stale = false;  // the head was rewritten after it was hashed
};

struct StreamProtector::Task {
  enum Kind { kSlice, kRewrite, kEnd, kStop } kind = kSlice;
  File* file = nullptr;
  uint64_t index = 0;
  const uint8_t* data = nullptr;  // a kept slice's bytes
  Buffer owned;                   // or a slice not kept, given back after hashing
  size_t bytes = 0;               // of the file in the slice
  uint64_t offset = 0;            // kRewrite
  std::vector<uint8_t> rewrite;
};

StreamProtector::StreamProtector(uint64_t sliceSize, uint64_t heldBudget, int hashers)
    : m_sliceSize(sliceSize),
      m_heldBudget(heldBudget),
      m_headSlices(std::max<uint64_t>(1, Ceil(kSixteenK, sliceSize))),
      m_lanes(static_cast<size_t>(std::max(hashers, 1))) {
  // Signals go to the calling thread, which cleans up after them, as the
  // pipeline's threads leave them.
  for (size_t lane = 0; lane < m_lanes.size(); ++lane) {
    m_threads.emplace_back([this, lane] {
      platform::KeepSignalsAway();
      Hash(lane);
    });
  }
}

StreamProtector::~StreamProtector() { Drain(); }

StreamProtector::Buffer StreamProtector::TakeBuffer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_free.empty()) {
    Buffer b = std::move(m_free.back());
    m_free.pop_back();
    return b;
  }
  return std::make_unique<AlignedBytes>(static_cast<size_t>(m_sliceSize));
}

void StreamProtector::Push(Task task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (task.owned) {
    const size_t most = static_cast<size_t>(std::max<uint64_t>(4, kInFlightBytes / m_sliceSize));
    m_changed.wait(lock, [&] { return m_inFlight < most; });
    ++m_inFlight;
  }
  Lane& lane = m_lanes[task.file->lane];
  lane.tasks.push_back(std::move(task));
  lane.ready.notify_one();
}

void StreamProtector::Begin(const std::string& name, const std::filesystem::path& path) {
  m_files.push_back(std::make_unique<File>());
  m_current = m_files.back().get();
  m_current->lane = (m_files.size() - 1) % m_lanes.size();
  m_current->name = name;
  m_current->path = path;
  m_current->head.resize(static_cast<size_t>(m_headSlices));
  m_filled = 0;
}

void StreamProtector::Bytes(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!m_filling) {
      m_filling = TakeBuffer();
      m_filled = 0;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_sliceSize - m_filled));
    std::memcpy(m_filling->data() + m_filled, data, n);
    m_filled += n;
    m_current->length += n;
    data += n;
    size -= n;
    if (m_filled == m_sliceSize) HandOn();
  }
}

void StreamProtector::HandOn() {
  File& f = *m_current;
  if (m_filled < m_sliceSize) std::memset(m_filling->data() + m_filled, 0, static_cast<size_t>(m_sliceSize - m_filled));
  const uint64_t index = Ceil(f.length, m_sliceSize) - 1;
  Task task;
  task.kind = Task::kSlice;
  task.file = &f;
  task.index = index;
  task.bytes = static_cast<size_t>(m_filled);
  task.data = m_filling->data();
  const bool inBudget = m_held + m_sliceSize <= m_heldBudget;
  if (index < m_headSlices) {
    // Kept until the file ends (it may be rewritten); beyond that only in
    // the budget, which the first slice decides for the whole head.
    if (index == 0) f.keepHead = inBudget;
    if (f.keepHead) m_held += m_sliceSize;
    f.head[static_cast<size_t>(index)] = std::move(m_filling);
  } else if (inBudget) {
    m_held += m_sliceSize;
    f.kept.resize(static_cast<size_t>(index - m_headSlices));
    f.kept.push_back(std::move(m_filling));
  } else {
    task.owned = std::move(m_filling);
  }
  ++m_slices;
  m_filled = 0;
  Push(std::move(task));
}

void StreamProtector::Rewrite(uint64_t offset, const uint8_t* data, size_t size) {
  File& f = *m_current;
  // Bytes of the slice still being filled change in place; those handed on
  // change on the hashing thread, in turn.
  const uint64_t filling = m_filling ? f.length / m_sliceSize : UINT64_MAX;
  Task task;
  task.kind = Task::kRewrite;
  task.file = &f;
  task.offset = offset;
  for (size_t i = 0; i < size; ++i) {
    const uint64_t at = offset + i;
    if (at / m_sliceSize == filling) {
      m_filling->data()[at % m_sliceSize] = data[i];
    }
  }
  task.rewrite.assign(data, data + size);
  Push(std::move(task));
}

void StreamProtector::End() {
  if (m_filling && m_filled > 0) HandOn();
  Task task;
  task.kind = Task::kEnd;
  task.file = m_current;
  Push(std::move(task));
  m_current = nullptr;
}

bool StreamProtector::AddFile(const std::string& name, const std::filesystem::path& path, std::string* why) {
  InFile in;
  if (!in.Open(path)) {
    *why = TextOfPath(path) + ": cannot be opened";
    return false;
  }
  Begin(name, path);
  std::vector<uint8_t> buffer(1u << 20);
  for (uint64_t offset = 0; offset < in.Size();) {
    const int64_t n = in.ReadAt(offset, buffer.data(), buffer.size());
    if (n <= 0) {
      *why = TextOfPath(path) + ": cannot be read";
      End();
      return false;
    }
    Bytes(buffer.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  End();
  return true;
}

void StreamProtector::Hash(size_t lane) {
  std::deque<Task>& tasks = m_lanes[lane].tasks;
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_lanes[lane].ready.wait(lock, [&] { return !tasks.empty(); });
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    if (task.kind == Task::kStop) return;
    Run(task);
    if (task.owned) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_free.push_back(std::move(task.owned));
      --m_inFlight;
      m_changed.notify_all();
    }
  }
}

void StreamProtector::Run(Task& task) {
  File& f = *task.file;
  switch (task.kind) {
    case Task::kSlice: {
      const uint8_t* data = task.owned ? task.owned->data() : task.data;
      f.md5.Update(data, task.bytes);
      if (task.index == 0) f.firstSliceMd5 = f.md5.DigestWithZeros(m_sliceSize - task.bytes);
      SliceChecksum sum;
      // A slice of the head may yet change: its checksums wait for End.
      if (task.index >= m_headSlices) {
        sum.md5 = Md5::Of(data, static_cast<size_t>(m_sliceSize));
        sum.crc = Crc32(data, static_cast<size_t>(m_sliceSize));
      }
      f.sums.push_back(sum);
      break;
    }
    case Task::kRewrite:
      for (size_t i = 0; i < task.rewrite.size(); ++i) {
        const uint64_t at = task.offset + i;
        const uint64_t slice = at / m_sliceSize;
        if (slice >= f.head.size() || slice >= f.sums.size() || !f.head[static_cast<size_t>(slice)]) continue;
        uint8_t& byte = f.head[static_cast<size_t>(slice)]->data()[at % m_sliceSize];
        if (byte != task.rewrite[i]) f.md5Stale = true;
        byte = task.rewrite[i];
      }
      break;
    case Task::kEnd: {
      Md5 first;
      uint64_t left = std::min<uint64_t>(kSixteenK, f.length);
      for (size_t i = 0; i < f.head.size() && i < f.sums.size(); ++i) {
        const uint8_t* data = f.head[i]->data();
        f.sums[i].md5 = i == 0 && !f.md5Stale ? f.firstSliceMd5 : Md5::Of(data, static_cast<size_t>(m_sliceSize));
        f.sums[i].crc = Crc32(data, static_cast<size_t>(m_sliceSize));
        const uint64_t n = std::min(left, m_sliceSize);
        first.Update(data, static_cast<size_t>(n));
        left -= n;
      }
      f.first16k = first.Final();
      f.md5Digest = f.md5.Final();
      if (!f.keepHead) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Buffer& b : f.head) {
          if (b) m_free.push_back(std::move(b));
        }
      }
      break;
    }
    case Task::kStop: break;
  }
}

void StreamProtector::Drain() {
  if (m_threads.empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Lane& lane : m_lanes) {
      Task stop;
      stop.kind = Task::kStop;
      lane.tasks.push_back(std::move(stop));
      lane.ready.notify_one();
    }
  }
  for (std::thread& t : m_threads) t.join();
  m_threads.clear();
}

// The bytes of slice index of a file: kept, or read back (zero-padded).
bool StreamProtector::SliceBytes(const File& file, uint64_t index, uint8_t* into, std::string* why) const {
  InFile in;
  if (!in.Open(file.path)) {
    *why = TextOfPath(file.path) + ": cannot be opened to be read back";
    return false;
  }
  if (in.Size() != file.length) {
    *why = TextOfPath(file.path) + ": changed after it was written";
    return false;
  }
  const uint64_t offset = index * m_sliceSize;
  const uint64_t want = std::min(m_sliceSize, file.length - offset);
  if (in.ReadAt(offset, into, static_cast<size_t>(want)) != static_cast<int64_t>(want)) {
    *why = TextOfPath(file.path) + ": cannot be read back";
    return false;
  }
  std::memset(into + want, 0, static_cast<size_t>(m_sliceSize - want));
  return true;
}

ProtectReport StreamProtector::Finish(const std::filesystem::path& indexFile, const ProtectOptions& options,
                                      const GfField& field, const GfTables& tables) {
  Drain();
  ProtectReport report;
  if (m_files.empty() || m_slices == 0) {
    report.error = "the input files are empty: there is nothing to recover";
    return report;
  }
  if (m_slices > kMaxInputSlices) {
    std::vector<uint64_t> lengths;
    for (const auto& f : m_files) lengths.push_back(f->length);
    report.error = "a slice of " + std::to_string(m_sliceSize) + " bytes cuts the set into " +
                   std::to_string(m_slices) + " slices, more than " + std::to_string(kMaxInputSlices) +
                   "; the smallest slice for it is " + std::to_string(SmallestSliceSize(lengths));
    return report;
  }
  // The kept slice of index k of a file, or nullptr.
  auto keptSlice = [this](const File& f, uint64_t k) -> uint8_t* {
    if (k < m_headSlices) return f.head[static_cast<size_t>(k)] ? f.head[static_cast<size_t>(k)]->data() : nullptr;
    const uint64_t i = k - m_headSlices;
    return i < f.kept.size() && f.kept[static_cast<size_t>(i)] ? f.kept[static_cast<size_t>(i)]->data() : nullptr;
  };
  std::vector<DescribedFile> described(m_files.size());
  std::string why;
  AlignedBytes scratch(static_cast<size_t>(m_sliceSize));
  for (size_t i = 0; i < m_files.size(); ++i) {
    File& f = *m_files[i];
    if (f.md5Stale) {
      // Its first bytes changed after they were hashed: the file's MD5
      // again, from the slices kept or read back.
      Md5 md5;
      for (uint64_t k = 0; k < f.sums.size(); ++k) {
        const uint8_t* data = keptSlice(f, k);
        if (!data) {
          if (!SliceBytes(f, k, scratch.data(), &why)) {
            report.error = why;
            return report;
          }
          data = scratch.data();
        }
        md5.Update(data, static_cast<size_t>(std::min(m_sliceSize, f.length - k * m_sliceSize)));
      }
      f.md5Digest = md5.Final();
    }
    DescribedFile& d = described[i];
    d.name = f.name;
    d.length = f.length;
    d.md5 = f.md5Digest;
    d.md5First16k = f.first16k;
    d.id = FileId(d.md5First16k, d.length, d.name);
    d.slices = f.sums;
    d.described = true;
  }
  std::vector<Md5Digest> ids;
  for (const DescribedFile& d : described) ids.push_back(d.id);
  size_t twice = 0;
  const std::vector<size_t> order = IdOrder(ids, &twice);
  if (order.empty()) {
    report.error = "two input files have the same name: " + described[twice].name;
    return report;
  }

  const uint32_t inputSlices = static_cast<uint32_t>(m_slices);
  RecoveryEncoder encoder(field, tables, m_sliceSize, FirstExponents(RecoveryCountFor(inputSlices, options.recoveryPercent)),
                          options.threads);
  const std::vector<uint32_t> logs = ConstantLogs(inputSlices);

  // Every slice in the order of the IDs, in batches: kept slices as they
  // are, the others read back while the workers add the batch before.
  SliceBatches batches(encoder, m_sliceSize, kReadBackBytes);
  uint32_t constant = 0;
  for (size_t i : order) {
    const File& f = *m_files[i];
    for (uint64_t k = 0; k < f.sums.size(); ++k) {
      uint8_t* data = keptSlice(f, k);
      if (!data) {
        data = batches.Slot();
        if (!SliceBytes(f, k, data, &why)) {
          report.error = why;
          return report;
        }
      }
      batches.Add(logs[constant++], data);
    }
  }
  batches.Finish();

  std::vector<DescribedFile> inOrder;
  for (size_t i : order) inOrder.push_back(std::move(described[i]));
  ProtectOptions written = options;
  written.sliceSize = m_sliceSize;
  WriteRecoveryFiles(inOrder, encoder, m_sliceSize, indexFile, written, &report);
  return report;
}

}  // namespace vamor::recovery
