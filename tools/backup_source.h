// What vamor backup will store, checked before anything is written: the
// files of a folder (or one file) with the names they get in the bundle, and
// every entry that the format cannot hold, named with the reason and the
// option that accepts the loss.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/bundle_format.h"
#include "archive/byte_stream.h"
#include "fileio/files.h"

namespace vamor::cli {

// One file to store, held in a few words beyond its name: a folder's many
// files share their folder's path (SourceCheck::folder).
struct SourceFile {
  static constexpr uint32_t kOwnName = UINT32_MAX;

  std::string name;        // in the folder checked; the one file: its path
  int64_t size = 0;
  uint64_t device = 0;     // checked again when it is read
  uint64_t inode = 0;
  int64_t mtime = 0;       // time and permission bits as listed, for the
  unsigned mode = 0;       // manifest
  // Where SourceCheck::storedNames holds its bytes in the bundle's name
  // field (GBK); kOwnName: they are name's own bytes (as most are).
  uint32_t storedAt = kOwnName;
};

struct SourceOptions {
  bool flat = false;         // leave subfolders out
  bool dereference = false;  // store what symbolic links point to
  bool skipSpecial = false;  // leave out links, FIFOs, sockets, devices
  bool rawNames = false;     // store names as their bytes are
  bool posixNames = false;   // store names a Windows disk cannot hold
  bool skipUnreadable = false;       // leave out entries that cannot be read
  std::vector<std::string> exclude;  // shell patterns of names left out
};

struct SourceCheck {
  std::string folder;                // the files' folder; empty for one file
  std::vector<SourceFile> files;     // in the order they are stored
  std::vector<std::string> storedNames;  // the names stored otherwise than as they are
  std::vector<std::string> problems; // each refuses the backup
  std::vector<std::string> warnings; // what was left out, and why
  std::vector<std::string> unreadable;  // left out by --skip-unreadable
  size_t excluded = 0;                  // names that an --exclude pattern matched
  int64_t streamSize = 0;            // of the bundle (or of the one file)

  // Where file is read from, and how the terminal shows it.
  std::string PathOf(const SourceFile& file) const;
  // The bytes of its name field.
  const std::string& StoredOf(const SourceFile& file) const {
    return file.storedAt == SourceFile::kOwnName ? file.name : storedNames[file.storedAt];
  }
};

// A set's stream (TotalSize, and every FileSize) is a signed 32-bit size.
constexpr int64_t kMaxStreamSize = INT32_MAX;

// The files of folder dir, each with a name the bundle can hold.
SourceCheck CheckSourceFolder(const std::string& dir, const SourceOptions& options);
// Pages of the heap that nothing holds any more go back to the system (where
// the C library can say so): a free list left by many small entries is
// otherwise kept by the arena of the thread that made it.
void ReturnFreeMemory();

// One file: a regular, readable, non-empty file under 2 GiB, named shown
// (standard input's spool is shown as "-").
SourceCheck CheckSourceFile(const std::string& path, const std::string& shown);

// The bundle of the checked files as a stream, read straight from them as
// it is taken: for each file its FileSize and its name field (84 bytes, as
// a gathered bundle holds them), then exactly the bytes that were checked,
// read through a buffer of kReadBufferSize that lives as long as the
// stream. A file that has been replaced, that cannot be read, or that is
// shorter or longer than listed when it is read ends the stream with
// Failed() and error() naming it. Files of up to kWholeFileSize bytes are
// opened and read ahead, in order, by a few threads of the stream's own
// into kReadAheadFiles buffers, so that many small files do not wait on
// one thread's system calls; larger ones are read as they are reached.
class BundleStream final : public ByteSource {
 public:
  static constexpr size_t kReadBufferSize = 64 * 1024;
  static constexpr int64_t kWholeFileSize = 64 * 1024;
  static constexpr size_t kReadAheadFiles = 32;

  // The files of check (a folder's), which must outlive the stream.
  explicit BundleStream(const SourceCheck& check);
  ~BundleStream() override;
  BundleStream(const BundleStream&) = delete;
  BundleStream& operator=(const BundleStream&) = delete;

  size_t Read(uint8_t* to, size_t size) override;
  bool Failed() const override { return !m_error.empty(); }
  // "'NAME': changed while the backup ran", ...; empty while none failed.
  const std::string& error() const { return m_error; }

 private:
  // The next file opened and held to its listing, its header made.
  bool OpenNext();
  // More of the open file's bytes into the buffer; at its listed end, the
  // check that nothing follows.
  bool Fill();
  bool Fail(std::string why);

  class ReadAhead;
  const SourceCheck& m_check;
  const std::vector<SourceFile>& m_files;
  std::unique_ptr<ReadAhead> m_ahead;  // null: every file read here
  bool m_aheadHeld = false;            // the bytes handed out are the read-ahead's
  const uint8_t* m_data = nullptr;     // of m_buffer or of the read-ahead
  size_t m_next = 0;        // the file opened next
  fileio::SourceFile m_file;
  int64_t m_left = 0;       // bytes of the open file still to read
  uint8_t m_header[kBundleEntryHeaderSize] = {};
  size_t m_headerLeft = 0;  // header bytes still to hand out
  std::vector<uint8_t> m_buffer;
  size_t m_begin = 0;  // bytes of the buffer not yet handed out
  size_t m_end = 0;
  std::string m_error;
};

}  // namespace vamor::cli
