// What vamor backup will store, checked before anything is written: the
// files of a folder (or one file) with the names they get in the bundle, and
// every entry that the format cannot hold, named with the reason and the
// option that accepts the loss.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vamor::cli {

struct SourceFile {
  std::string path;        // where it is read from
  std::string shown;       // its name as the terminal shows it
  std::string storedName;  // its bytes in the bundle's name field (GBK)
  int64_t size = 0;
  dev_t device = 0;        // checked again when it is read
  ino_t inode = 0;
};

struct SourceOptions {
  bool flat = false;         // leave subfolders out
  bool dereference = false;  // store what symbolic links point to
  bool skipSpecial = false;  // leave out links, FIFOs, sockets, devices
  bool rawNames = false;     // store names as their bytes are
};

struct SourceCheck {
  std::vector<SourceFile> files;     // in the order they are stored
  std::vector<std::string> problems; // each refuses the backup
  std::vector<std::string> warnings; // what was left out, and why
  int64_t streamSize = 0;            // of the bundle (or of the one file)
};

// A set's stream (TotalSize, and every FileSize) is a signed 32-bit size.
constexpr int64_t kMaxStreamSize = INT32_MAX;

// The files of folder dir, each with a name the bundle can hold.
SourceCheck CheckSourceFolder(const std::string& dir, const SourceOptions& options);
// One file: a regular, readable, non-empty file under 2 GiB.
SourceCheck CheckSourceFile(const std::string& path);

// Writes the bundle of files to out: for each its FileSize, its name field
// and exactly the bytes that were checked. A file that has been replaced or
// changed its size since fails the write; so does a short read or write.
// done receives the bytes of file data copied so far.
bool WriteBundle(const std::vector<SourceFile>& files, std::FILE* out, std::string* error,
                 const std::function<void(int64_t done)>& progress);

}  // namespace vamor::cli
