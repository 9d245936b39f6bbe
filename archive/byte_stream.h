// The two ends of the backup pair's roads: the bytes backed up come from a
// ByteSource, the bytes restored go to a ByteSink. The stages in between are
// in archive/block_road.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

}  // namespace vamor
