#include "recovery/encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "platform/threads.h"

namespace vamor::recovery {
namespace {

constexpr size_t kAlignment = 64;
// The recovery slices a worker holds at once while a piece of every input
// slice passes over them: half of what a core's second-level cache keeps
// (1 MiB on the machine measured, where 512 KiB in pieces of 32 KiB took
// 24-25 CPU seconds for 1 GiB in 722 KB slices, 256 KiB in pieces of 16 KiB
// 30-31).
constexpr uint64_t kRowGroupBytes = 512 * 1024;
// The bytes of a slice taken at once: a multiple of 512 (and so of every
// field's work unit), large enough that a region multiply's setup is small
// beside it.
constexpr size_t kPieceBytes = 32 * 1024;

template <typename Work>
void RunSplit(size_t count, int threads, const Work& work) {
  const size_t workers = std::max<size_t>(1, std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))));
  if (workers == 1) {
    work(0, count);
    return;
  }
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w) {
    const size_t begin = count * w / workers;
    const size_t end = count * (w + 1) / workers;
    pool.emplace_back([&work, begin, end] {
      platform::KeepSignalsAway();  // the calling thread takes them
      work(begin, end);
    });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

AlignedBytes::AlignedBytes(size_t size)
    : m_data(static_cast<uint8_t*>(::operator new[](std::max<size_t>(size, 1), std::align_val_t(kAlignment)))),
      m_size(size) {
  std::memset(m_data.get(), 0, size);
}

void AlignedBytes::Free::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kAlignment)); }

RecoveryEncoder::RecoveryEncoder(const GfField& field, const GfTables& tables, uint64_t sliceSize,
                                 std::vector<uint32_t> exponents, int threads)
    : m_field(field), m_tables(tables), m_sliceSize(sliceSize), m_exponents(std::move(exponents)), m_threads(threads) {
  m_slices.reserve(m_exponents.size());
  for (size_t r = 0; r < m_exponents.size(); ++r) m_slices.emplace_back(static_cast<size_t>(sliceSize));
}

void RecoveryEncoder::Preset(size_t r, const uint8_t* data) {
  std::memcpy(m_slices[r].data(), data, static_cast<size_t>(m_sliceSize));
}

void RecoveryEncoder::Add(const std::vector<InputSlice>& batch) {
  if (batch.empty() || m_exponents.empty()) return;
  const size_t size = static_cast<size_t>(m_sliceSize);
  // In the field's faster layout when it has one: every input slice goes
  // into it once, in place, and the recovery slices for the batch.
  const size_t unit = m_field.WorkUnit();
  const bool work = unit > 0 && size % unit == 0;
  if (work) {
    RunSplit(batch.size(), m_threads, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) m_field.ToWork(batch[i].data, batch[i].data, size);
    });
    RunSplit(m_slices.size(), m_threads, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) m_field.ToWork(m_slices[r].data(), m_slices[r].data(), size);
    });
  }
  // The work in parts of a group of recovery slices by a piece of a slice
  // (the group's pieces stay in the cache while every input slice's piece
  // passes over them), taken in turn by the workers so that all of them
  // stay busy however few recovery slices there are.
  const size_t piece = std::min(size, kPieceBytes);
  const size_t pieces = (size + piece - 1) / piece;
  const size_t group = std::max<size_t>(1, kRowGroupBytes / piece);
  const size_t groups = (m_slices.size() + group - 1) / group;
  std::atomic<size_t> next{0};
  RunSplit(std::min(groups * pieces, static_cast<size_t>(std::max(m_threads, 1))), m_threads, [&](size_t, size_t) {
    for (size_t part = next++; part < groups * pieces; part = next++) {
      const size_t first = part / pieces * group;
      const size_t last = std::min(m_slices.size(), first + group);
      const size_t at = part % pieces * piece;
      const size_t n = std::min(piece, size - at);
      for (const InputSlice& s : batch) {
        for (size_t r = first; r < last; ++r) {
          const uint16_t factor = m_tables.Exp(static_cast<uint64_t>(s.constantLog) * m_exponents[r]);
          if (work) {
            m_field.MultiplyAddWork(factor, s.data + at, m_slices[r].data() + at, n);
          } else {
            m_field.MultiplyAdd(factor, s.data + at, m_slices[r].data() + at, n);
          }
        }
      }
    }
  });
  if (work) {
    RunSplit(m_slices.size(), m_threads, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) m_field.FromWork(m_slices[r].data(), m_slices[r].data(), size);
    });
  }
}

SliceBatches::SliceBatches(RecoveryEncoder& encoder, uint64_t sliceSize, uint64_t batchBytes)
    : m_encoder(encoder),
      m_stride((sliceSize + kAlignment - 1) / kAlignment * kAlignment),
      m_perBatch(static_cast<size_t>(std::max<uint64_t>(1, batchBytes / m_stride))) {}

SliceBatches::~SliceBatches() {
  if (m_adding.valid()) m_adding.wait();
}

uint8_t* SliceBatches::Slot() {
  if (m_used[m_filling] == m_perBatch) Hand();
  AlignedBytes& buffer = m_buffers[m_filling];
  if (buffer.size() == 0) buffer = AlignedBytes(m_perBatch * static_cast<size_t>(m_stride));
  return buffer.data() + m_used[m_filling]++ * m_stride;
}

void SliceBatches::Add(uint32_t constantLog, uint8_t* data) { m_batches[m_filling].push_back({constantLog, data}); }

void SliceBatches::Hand() {
  if (m_adding.valid()) m_adding.get();
  const std::vector<InputSlice>& full = m_batches[m_filling];
  RecoveryEncoder& encoder = m_encoder;
  m_adding = std::async(std::launch::async, [&encoder, &full] { encoder.Add(full); });
  m_filling = 1 - m_filling;
  m_batches[m_filling].clear();
  m_used[m_filling] = 0;
}

void SliceBatches::Finish() {
  Hand();
  m_adding.get();
}

std::vector<uint32_t> FirstExponents(uint32_t count) {
  std::vector<uint32_t> exponents(count);
  for (uint32_t r = 0; r < count; ++r) exponents[r] = r;
  return exponents;
}

bool SolveLostSlices(const GfField& field, const GfTables& tables, uint64_t sliceSize,
                     const std::vector<uint32_t>& exponents, const std::vector<const uint8_t*>& rhs,
                     const std::vector<uint32_t>& lostLogs, const std::vector<uint8_t*>& out, int threads) {
  const size_t n = lostLogs.size();
  if (exponents.size() != n || rhs.size() != n || out.size() != n) return false;
  // a[r][j] = (2^lostLogs[j])^exponents[r], inverted in place beside the
  // identity. Rows are words of two bytes, low byte first, so that the
  // field's region multiply runs the elimination.
  const size_t rowBytes = 4 * n;
  std::vector<AlignedBytes> a;
  a.reserve(n);
  auto get = [](const AlignedBytes& row, size_t k) {
    return static_cast<uint16_t>(row.data()[2 * k] | (row.data()[2 * k + 1] << 8));
  };
  auto set = [](AlignedBytes& row, size_t k, uint16_t v) {
    row.data()[2 * k] = static_cast<uint8_t>(v & 0xFF);
    row.data()[2 * k + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (size_t r = 0; r < n; ++r) {
    a.emplace_back(rowBytes);
    for (size_t j = 0; j < n; ++j) set(a[r], j, tables.Exp(static_cast<uint64_t>(lostLogs[j]) * exponents[r]));
    set(a[r], n + r, 1);
  }
  AlignedBytes scaled(rowBytes);
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    while (pivot < n && get(a[pivot], col) == 0) ++pivot;
    if (pivot == n) return false;
    std::swap(a[pivot], a[col]);
    std::memset(scaled.data(), 0, rowBytes);
    field.MultiplyAdd(tables.Inverse(get(a[col], col)), a[col].data(), scaled.data(), rowBytes);
    std::memcpy(a[col].data(), scaled.data(), rowBytes);
    RunSplit(n, n >= 256 ? threads : 1, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        if (r == col) continue;
        const uint16_t factor = get(a[r], col);
        if (factor != 0) field.MultiplyAdd(factor, a[col].data(), a[r].data(), rowBytes);
      }
    });
  }
  // lost[j] = sum over r of inverse[j][r] * rhs[r].
  RunSplit(n, threads, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      std::memset(out[j], 0, static_cast<size_t>(sliceSize));
      for (size_t r = 0; r < n; ++r) field.MultiplyAdd(get(a[j], n + r), rhs[r], out[j], static_cast<size_t>(sliceSize));
    }
  });
  return true;
}

}  // namespace vamor::recovery
