// The few file operations the recovery needs beyond std::filesystem:
// writing a file whole and synced, syncing a folder after a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vamor::recovery {

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();
  bool Open(const std::filesystem::path& path, std::string* why);
  bool Write(const void* data, size_t size, std::string* why);
  // Syncs and closes.
  bool Close(std::string* why);

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
};

// Syncs the folder's entries (after renames into it).
bool SyncFolder(const std::filesystem::path& folder, std::string* why);

// Reads up to size bytes at offset; returns how many were read (short at
// the file's end), -1 on a read error.
class InFile {
 public:
  InFile() = default;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  ~InFile();
  bool Open(const std::filesystem::path& path);
  int64_t ReadAt(uint64_t offset, void* data, size_t size);
  uint64_t Size() const { return m_size; }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

}  // namespace vamor::recovery
