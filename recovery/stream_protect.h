// Recovery files for input files whose bytes arrive as they are written (a
// backup's volumes), so that nothing is read again to protect them.
//
// The digests PAR2 wants of each file (its MD5, the MD5 of its first 16
// KiB, the MD5 and CRC-32 of each slice) are taken as the bytes pass, on
// hashing threads of its own: the files are dealt among them in turn, each
// file's slices hashed in order on one thread, so that files are hashed side
// by side. The recovery slices cannot be: the constant of an
// input slice follows the order of the file IDs, and a file's ID (the MD5
// of its first 16 KiB, its length and its name) is known only once the file
// is whole; the last file (the manifest) is whole only at the end, and any
// file may come before any other in that order. So the slices are kept in
// memory up to a budget, and the recovery is added up on worker threads
// once every file is whole; a slice beyond the budget is read back then
// from the file it was written to (from the page cache, as a rule, the
// file being just written).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recovery/encoder.h"
#include "recovery/protect.h"

namespace vamor::recovery {

class StreamProtector {
 public:
  // sliceSize: a multiple of 512. heldBudget: the bytes of slices kept in
  // memory for the recovery (the first slices of the file being written are
  // kept until it ends, whatever the budget). hashers: the hashing threads,
  // one at least.
  StreamProtector(uint64_t sliceSize, uint64_t heldBudget, int hashers = 1);
  ~StreamProtector();
  StreamProtector(const StreamProtector&) = delete;
  StreamProtector& operator=(const StreamProtector&) = delete;

  // A file begins: name as the recovery files give it, path where its bytes
  // are written (read back from there only for slices beyond the budget).
  void Begin(const std::string& name, const std::filesystem::path& path);
  void Bytes(const uint8_t* data, size_t size);
  // Bytes already given, at offset in the file, are now these: allowed in
  // the file's first HeadBytes() bytes, until End.
  void Rewrite(uint64_t offset, const uint8_t* data, size_t size);
  void End();
  // A file already whole: read and given as above. False with why.
  bool AddFile(const std::string& name, const std::filesystem::path& path, std::string* why);

  uint64_t SliceSize() const { return m_sliceSize; }
  uint64_t HeadBytes() const { return m_headSlices * m_sliceSize; }
  // Input slices so far.
  uint64_t SliceCount() const { return m_slices; }

  // With every file ended: the recovery slices, on options.threads
  // workers, and the files written beside indexFile (options.sliceSize is
  // this protector's). Once only.
  ProtectReport Finish(const std::filesystem::path& indexFile, const ProtectOptions& options, const GfField& field,
                       const GfTables& tables);

 private:
  struct File;
  struct Task;
  using Buffer = std::unique_ptr<AlignedBytes>;

  Buffer TakeBuffer();
  void Push(Task task);
  void HandOn();         // the slice being filled is full, or its file ended
  void Hash(size_t lane);  // a hashing thread
  void Run(Task& task);
  void Drain();
  bool SliceBytes(const File& file, uint64_t index, uint8_t* into, std::string* why) const;

  const uint64_t m_sliceSize;
  const uint64_t m_heldBudget;
  const uint64_t m_headSlices;
  uint64_t m_held = 0;    // bytes of slices kept
  uint64_t m_slices = 0;  // input slices so far
  std::vector<std::unique_ptr<File>> m_files;
  File* m_current = nullptr;
  Buffer m_filling;
  uint64_t m_filled = 0;

  struct Lane {
    std::deque<Task> tasks;
    std::condition_variable ready;  // a task was added
  };

  std::mutex m_mutex;
  std::condition_variable m_changed;  // a buffer was given back
  std::vector<Lane> m_lanes;          // one per hashing thread
  std::vector<Buffer> m_free;
  size_t m_inFlight = 0;  // buffers given to the hashing threads to give back
  std::vector<std::thread> m_threads;
};

}  // namespace vamor::recovery
