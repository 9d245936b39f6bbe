// What the recovery's file operations (file_io.cpp) ask of the system, one
// file per system: file_io_posix.cpp, file_io_win32.cpp. Each fails with
// errno saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vamor::recovery::system_files {

// A new file (or one emptied) to write: its descriptor, or -1.
int OpenNew(const std::filesystem::path& path);
// Writes some of the bytes: how many (more than 0), or -1.
int64_t WriteSome(int fd, const void* data, size_t size);
bool Sync(int fd);
bool Close(int fd);
// A regular file to read: its descriptor and size, or -1.
int OpenRegular(const std::filesystem::path& path, uint64_t* size);
// Reads some bytes at offset: how many, 0 at the end, -1.
int64_t ReadSomeAt(int fd, void* data, size_t size, uint64_t offset);
// Syncs the folder's entries: nullptr when done, else what failed.
const char* SyncFolderEntries(const std::filesystem::path& folder);

}  // namespace vamor::recovery::system_files
