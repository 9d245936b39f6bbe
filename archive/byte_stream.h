// The two ends of the backup pair's roads: the bytes backed up come from a
// ByteSource, the bytes restored go to a ByteSink. The stages in between are
// in archive/block_stages.h.
#pragma once

#include <cerrno>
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
  // After Failed: the system's error number, 0 when none is known.
  virtual int SystemError() const { return 0; }
  // The file read, for a failure's report; null when there is none.
  virtual const char* Path() const { return nullptr; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when not all of the bytes were written.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A stream the caller keeps open (path: its name, or null).
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FILE* file, const char* path = nullptr) : m_file(file), m_path(path) {}
  size_t Read(uint8_t* to, size_t size) override {
    errno = 0;
    const size_t got = std::fread(to, 1, size, m_file);
    if (got < size && std::ferror(m_file)) m_error = errno;
    return got;
  }
  bool Failed() const override { return std::ferror(m_file) != 0; }
  int SystemError() const override { return m_error; }
  const char* Path() const override { return m_path; }

 private:
  FILE* m_file;
  const char* m_path;
  int m_error = 0;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(FILE* file) : m_file(file) {}
  bool Write(const uint8_t* data, size_t size) override { return std::fwrite(data, 1, size, m_file) == size; }

 private:
  FILE* m_file;
};

}  // namespace vamor
