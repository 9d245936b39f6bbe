// The recovery slices of a stream of input slices: each recovery slice of
// exponent e is the sum over the input slices of 2^(n*e) times the slice,
// where 2^n is the input slice's constant. Slices arrive in batches; the
// recovery slices are divided among worker threads, each adding every
// slice of the batch into its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "recovery/gf16.h"

namespace vamor::recovery {

// Bytes aligned for the SIMD region multiply.
class AlignedBytes {
 public:
  AlignedBytes() = default;
  explicit AlignedBytes(size_t size);
  uint8_t* data() { return m_data.get(); }
  const uint8_t* data() const { return m_data.get(); }
  size_t size() const { return m_size; }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> m_data;
  size_t m_size = 0;
};

struct InputSlice {
  uint32_t constantLog = 0;  // the slice's constant is 2^constantLog
  uint8_t* data = nullptr;   // slice-size bytes, spent by RecoveryEncoder::Add
};

class RecoveryEncoder {
 public:
  // Recovery slices of the given exponents, all zero to begin with.
  RecoveryEncoder(const GfField& field, const GfTables& tables, uint64_t sliceSize, std::vector<uint32_t> exponents,
                  int threads);
  // Starts recovery slice r from these bytes instead of zeros (the repair
  // starts from the recovery slices read and adds the slices it has).
  void Preset(size_t r, const uint8_t* data);
  // Adds the batch into every recovery slice; returns when done. The
  // batch's bytes are spent: they may be left in the field's work layout.
  void Add(const std::vector<InputSlice>& batch);

  size_t Count() const { return m_exponents.size(); }
  uint32_t Exponent(size_t r) const { return m_exponents[r]; }
  const uint8_t* Slice(size_t r) const { return m_slices[r].data(); }
  uint8_t* MutableSlice(size_t r) { return m_slices[r].data(); }

 private:
  const GfField& m_field;
  const GfTables& m_tables;
  uint64_t m_sliceSize;
  std::vector<uint32_t> m_exponents;
  std::vector<AlignedBytes> m_slices;
  int m_threads;
};

// Input slices handed to an encoder batch by batch, each added on a thread
// of its own while the next is gathered: slices kept elsewhere as they are,
// the others read into slots of one of two buffers of about batchBytes.
class SliceBatches {
 public:
  SliceBatches(RecoveryEncoder& encoder, uint64_t sliceSize, uint64_t batchBytes);
  ~SliceBatches();  // waits for the batch being added
  SliceBatches(const SliceBatches&) = delete;
  SliceBatches& operator=(const SliceBatches&) = delete;
  // Slice-size bytes (from 64 bytes on) to read the next slice into, then
  // given to Add; the batch gathered is handed on first when its slots
  // are used up.
  uint8_t* Slot();
  void Add(uint32_t constantLog, uint8_t* data);
  // Hands on the last batch and returns once every slice is added.
  void Finish();

 private:
  void Hand();

  RecoveryEncoder& m_encoder;
  uint64_t m_stride;
  size_t m_perBatch;
  AlignedBytes m_buffers[2];
  std::vector<InputSlice> m_batches[2];
  size_t m_used[2] = {0, 0};
  int m_filling = 0;
  std::future<void> m_adding;
};

// The exponents 0 to count - 1, those of the recovery slices written.
std::vector<uint32_t> FirstExponents(uint32_t count);

// Solves for the lost input slices: given L recovery slices from which the
// contributions of every slice still present have been taken away (rhs,
// one per exponent), and the constant logs of the L lost slices, writes the
// lost slices into out (L buffers of slice-size bytes). False when the L
// equations do not determine the slices (a singular matrix).
bool SolveLostSlices(const GfField& field, const GfTables& tables, uint64_t sliceSize,
                     const std::vector<uint32_t>& exponents, const std::vector<const uint8_t*>& rhs,
                     const std::vector<uint32_t>& lostLogs, const std::vector<uint8_t*>& out, int threads);

}  // namespace vamor::recovery
