// The two ends of the backup pair's roads: the bytes backed up come from a
// ByteSource, the bytes restored go to a ByteSink. The roads in between:
//   backup:  ChunkSource -> codec::CompressBlock -> RecordEmitter
//   restore: RecordSource -> codec::ExpandBlock -> ByteSink
// Each step keeps its own state, so that a block pipeline can run them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/codec.h"

namespace vamor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes; fewer only at the end or on an error.
  virtual size_t Read(uint8_t* to, size_t size) = 0;
  // A read failed on an error (as opposed to reaching the end).
  virtual bool Failed() const = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when not all of the bytes were written.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A stream the caller keeps open.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FILE* file) : m_file(file) {}
  size_t Read(uint8_t* to, size_t size) override { return std::fread(to, 1, size, m_file); }
  bool Failed() const override { return std::ferror(m_file) != 0; }

 private:
  FILE* m_file;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(FILE* file) : m_file(file) {}
  bool Write(const uint8_t* data, size_t size) override { return std::fwrite(data, 1, size, m_file) == size; }

 private:
  FILE* m_file;
};

// The chunk source of the backup: empties the position table and reads the
// next chunk of up to 4096 bytes into the block buffer. Returns its length,
// 0 at the end of the source.
inline size_t NextChunk(ByteSource& source, codec::CodecState& codec) {
  codec::ClearPositionTable(codec);
  const size_t count = source.Read(codec.blockBuffer, codec::kMaxBlockSize);
  codec.blockLength = static_cast<int32_t>(count);
  return count;
}

}  // namespace vamor
