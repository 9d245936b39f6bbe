#include "recovery/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vamor::recovery {
namespace {

std::string Why(const std::filesystem::path& path, const char* what) {
  return path.string() + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

OutFile::~OutFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool OutFile::Open(const std::filesystem::path& path, std::string* why) {
  m_path = path;
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    *why = Why(path, "cannot be created");
    return false;
  }
  return true;
}

bool OutFile::Write(const void* data, size_t size, std::string* why) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = Why(m_path, "cannot be written");
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutFile::Close(std::string* why) {
  const int fd = m_fd;
  m_fd = -1;
  if (::fsync(fd) != 0) {
    *why = Why(m_path, "cannot be synced");
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    *why = Why(m_path, "cannot be closed");
    return false;
  }
  return true;
}

bool SyncFolder(const std::filesystem::path& folder, std::string* why) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = Why(folder, "cannot be opened to sync");
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  if (!ok) *why = Why(folder, "cannot be synced");
  ::close(fd);
  return ok;
}

InFile::~InFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool InFile::Open(const std::filesystem::path& path) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return false;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t InFile::ReadAt(uint64_t offset, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace vamor::recovery
