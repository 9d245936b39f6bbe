// The recovery's file operations, over the few the system gives
// (file_io_system.h).
#include "recovery/file_io.h"

#include <cerrno>
#include <cstring>

#include "common/path_text.h"
#include "recovery/file_io_system.h"

namespace vamor::recovery {
namespace {

// Call this straight after the failing operation: errno is read here, and a later call may change
// it.
std::string Why(const std::filesystem::path& path, const char* what) {
  return TextOfPath(path) + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

OutFile::~OutFile() {
  if (m_fd >= 0) system_files::Close(m_fd);
}

bool OutFile::Open(const std::filesystem::path& path, std::string* why) {
  m_path = path;
  m_fd = system_files::OpenNew(path);
  if (m_fd < 0) {
    *why = Why(path, "cannot be created");
    return false;
  }
  return true;
}

bool OutFile::Write(const void* data, size_t size, std::string* why) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // One call may take fewer bytes than asked, so the loop goes on behind those written until
    // none are left.
    const int64_t n = system_files::WriteSome(m_fd, p, size);
    if (n <= 0) {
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
  // Given up before the steps that can fail, so that the destructor does not close the descriptor
  // a second time.
  m_fd = -1;
  if (!system_files::Sync(fd)) {
    *why = Why(m_path, "cannot be synced");
    system_files::Close(fd);
    return false;
  }
  if (!system_files::Close(fd)) {
    *why = Why(m_path, "cannot be closed");
    return false;
  }
  return true;
}

bool SyncFolder(const std::filesystem::path& folder, std::string* why) {
  // The text names the step that failed; errno must still hold its cause when Why adds it.
  const char* failed = system_files::SyncFolderEntries(folder);
  if (failed) *why = Why(folder, failed);
  return failed == nullptr;
}

InFile::~InFile() {
  if (m_fd >= 0) system_files::Close(m_fd);
}

bool InFile::Open(const std::filesystem::path& path) {
  m_fd = system_files::OpenRegular(path, &m_size);
  return m_fd >= 0;
}

int64_t InFile::ReadAt(uint64_t offset, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // Short reads are joined until size bytes are there or the file ends; an error gives -1 even
    // when earlier bytes were read.
    const int64_t n = system_files::ReadSomeAt(m_fd, p + done, size - done, offset + done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace vamor::recovery
