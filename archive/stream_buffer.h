// A stdio buffer of a chosen size for one stream at a time. glibc takes the
// size given to setvbuf only with a buffer of the caller's, so the buffer
// is held here and must outlive every stream it serves: an owner declares
// its StreamBuffer before its platform::File. Size 0 leaves each stream the
// C library's own buffer (the DLL's road).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace vamor {

class StreamBuffer {
 public:
  explicit StreamBuffer(size_t size) : m_size(size), m_bytes(size > 0 ? new char[size] : nullptr) {}

  // Gives a stream just opened (nothing read or written yet) the buffer;
  // the stream before it must be closed.
  void Attach(FILE* file) const {
    if (file && m_bytes) std::setvbuf(file, m_bytes.get(), _IOFBF, m_size);
  }

 private:
  size_t m_size;
  std::unique_ptr<char[]> m_bytes;
};

}  // namespace vamor
