// Recovery files for a set of input files: ARCHIVE.par2 (main, file
// description, slice checksum and creator packets) and ARCHIVE.volXX+YY.par2
// (the recovery slices of exponents XX to XX+YY-1, with the same packets
// again so that each file is enough on its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recovery/encoder.h"
#include "recovery/gf16.h"
#include "recovery/par2_format.h"

namespace vamor::recovery {

// One slice of a bad sector's size costs one slice of recovery.
constexpr uint64_t kSliceUnit = 512;

struct InputFile {
  std::string name;  // as the recovery files name it: a plain file name
  std::filesystem::path path;
};

struct ProtectOptions {
  uint64_t sliceSize = 0;          // a multiple of 512; 0: DefaultSliceSize, for files of maxRecoveryFileSize
  double recoveryPercent = 10.0;   // recovery slices as a share of the input slices
  uint64_t maxRecoveryFileSize = 0;  // the largest .volXX+YY.par2 file; 0: one file
  int threads = 1;
  std::string creator = "vamor";
};

struct ProtectReport {
  bool ok = false;
  std::string error;  // when not ok
  uint64_t sliceSize = 0;
  uint32_t inputSlices = 0;
  uint32_t recoverySlices = 0;
  uint64_t recoveryBytes = 0;  // of every file written
  std::vector<std::filesystem::path> written;  // the index file first
};

// The smallest multiple of 512 that cuts the files into at most 32,768
// slices; 0 when there are more files than that.
uint64_t SmallestSliceSize(const std::vector<uint64_t>& lengths);
// The slice chosen when none is asked for. The recovery's work is the input
// bytes times the recovery slices, and so falls as the slice grows; a file
// is cut into whole slices, the last one padded. So the slice is a whole
// part of the largest file (largestFile, or the largest of lengths when 0;
// a backup gives the most a volume can hold), rounded up to 512 bytes: 1/k
// of it for the smallest k that cuts the files into at least 100 slices (so
// that a share of them is met closely) and leaves room in a recovery file of
// medium bytes (0: the largest file) for one slice and the packets every
// recovery file repeats; when no k up to 64 leaves that room, the first k.
// Never less than 4 KiB nor more slices than the format allows (0 as for
// SmallestSliceSize).
uint64_t DefaultSliceSize(const std::vector<uint64_t>& lengths, uint64_t largestFile = 0, uint64_t medium = 0);
// The bytes of the packets every recovery file carries besides its slices
// (main, file descriptions, slice checksums, creator) for files of names up
// to 64 bytes cut into slices slices.
uint64_t SetPacketBytes(uint64_t files, uint64_t slices);
uint32_t SliceCountOf(const std::vector<uint64_t>& lengths, uint64_t sliceSize);
// Recovery slices for a share of the input slices: at least one.
uint32_t RecoveryCountFor(uint32_t inputSlices, double percent);

// "BASE.vol07+13.par2": first exponent padded to the digits of the last
// exponent plus one, the count to those of the largest count.
std::string RecoveryFileName(const std::string& base, uint32_t first, uint32_t count, uint32_t end,
                             uint32_t largestCount);

// Reads every input, computes the recovery and writes the files beside
// indexFile (BASE.par2), each under a temporary name, synced, then renamed.
ProtectReport Protect(const std::vector<InputFile>& inputs, const std::filesystem::path& indexFile,
                      const ProtectOptions& options, const GfField& field, const GfTables& tables);

// The order of the main packet: the indexes of ids sorted as 16-byte
// little-endian numbers; empty when two are the same (*twice: one of them).
std::vector<size_t> IdOrder(const std::vector<Md5Digest>& ids, size_t* twice);

// With every input slice added into the encoder: the packets of files (in
// the main packet's order, each with its digests and slice checksums) and
// the recovery slices, written into indexFile and the .volXX+YY.par2 files
// beside it, each synced, then the folder; the report says so (ok, the
// slices and the files). False with report->error.
bool WriteRecoveryFiles(const std::vector<DescribedFile>& files, const RecoveryEncoder& encoder, uint64_t sliceSize,
                        const std::filesystem::path& indexFile, const ProtectOptions& options, ProtectReport* report);

}  // namespace vamor::recovery
