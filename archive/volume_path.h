// The name of the current volume of a set. Room for the names is taken when
// the set begins, so going on to the next volume does not allocate (unless
// names have grown past a thousand volumes, where every step adds a byte).
#pragma once

#include <cstring>
#include <vector>

#include "archive/volume_format.h"
#include "platform/fs.h"

namespace vamor {

class VolumePath {
 public:
  // Volume 1: base + ".VXC"; base + ".vxc" when only that one exists (a
  // set copied from a disk that ignores case, where the system showed its
  // names in lower case: Windows opens it under either name). The further
  // volumes' names end in digits, which have no case.
  void Begin(const char* base) {
    const size_t length = std::strlen(base);
    Reserve(&m_current, length + kSlack);
    Reserve(&m_next, length + kSlack);
    std::memcpy(m_current.data(), base, length);
#ifndef _WIN32  // Windows's file names ignore case already.
    std::memcpy(m_current.data() + length, ".vxc", 5);
    if (platform::Exists(m_current.data())) {
      std::memcpy(m_next.data(), m_current.data(), length + 5);
      std::memcpy(m_current.data() + length, ".VXC", 5);
      if (!platform::Exists(m_current.data())) m_current.swap(m_next);
      return;
    }
#endif
    std::memcpy(m_current.data() + length, ".VXC", 5);
  }

  // From the name of volume n to the name of volume n + 1.
  void Advance(int n) {
    Reserve(&m_next, std::strlen(m_current.data()) + kSlack);
    NextVolumeName(m_current.data(), n, m_next.data());
    m_current.swap(m_next);
  }

  const char* c_str() const { return m_current.data(); }

 private:
  // ".VXC" and the NUL, or NextVolumeName's digits (its "+ 8").
  static constexpr size_t kSlack = 16;

  static void Reserve(std::vector<char>* buffer, size_t size) {
    if (buffer->size() < size) buffer->resize(size);
  }

  std::vector<char> m_current;
  std::vector<char> m_next;
};

}  // namespace vamor
