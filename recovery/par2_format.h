// PAR2 files: the packets, written and read.
//
// A packet is a 64-byte header (magic "PAR2\0PKT", length, the MD5 of what
// follows the length field's hash, the recovery set ID, the type) and a
// body of a multiple of 4 bytes. The packets used here: main (slice size
// and the file IDs, whose order gives each input slice its constant), file
// description (file ID, MD5, MD5 of the first 16 KiB, length, name), input
// file slice checksums (MD5 and CRC-32 of each slice, the last one padded
// with zeros), recovery slice (exponent and data) and creator.
//
// The reader takes hostile bytes: every length, count and MD5 is checked
// and a packet whose MD5 fails is never looked at; what it finds wrong is
// kept as text in the result, never printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recovery/checksums.h"
#include "recovery/gf16.h"

namespace vamor::recovery {

constexpr uint64_t kPacketHeaderSize = 64;
constexpr uint32_t kMaxInputSlices = 32768;
constexpr uint64_t kSixteenK = 16384;

enum class PacketType { kMain, kFileDescription, kSliceChecksums, kRecoverySlice, kCreator, kOther };

struct SliceChecksum {
  Md5Digest md5{};
  uint32_t crc = 0;
};

// One input file as the set describes it.
struct DescribedFile {
  Md5Digest id{};
  Md5Digest md5{};
  Md5Digest md5First16k{};
  uint64_t length = 0;
  std::string name;
  std::vector<SliceChecksum> slices;  // empty when no checksum packet was found
  bool described = false;             // a file description packet was found
};

struct RecoveryData {
  uint32_t exponent = 0;
  std::vector<uint8_t> data;  // slice-size bytes
  std::string file;           // the .par2 file it came from
};

// Everything read of one recovery set.
struct RecoverySet {
  bool found = false;  // a sound main packet
  Md5Digest setId{};
  uint64_t sliceSize = 0;
  std::vector<DescribedFile> files;  // in the main packet's order
  std::vector<RecoveryData> recovery;  // one per exponent, in increasing exponent
  std::string creator;
  std::vector<std::string> problems;  // what was wrong in the files read, in words

  // Slices of file i; the constants of file i start at FirstSlice(i).
  uint64_t SliceCount(size_t i) const;
  uint64_t FirstSlice(size_t i) const;
  uint64_t TotalSlices() const;
  // A file's slices can be checked one by one (it has its checksums).
  bool Usable() const;  // found, and every file described, with checksums
};

// The exponent that gives input slice k (from 0) its constant 2^n: the
// k-th n >= 1 that is not a multiple of 3, 5, 17 or 257.
std::vector<uint32_t> ConstantLogs(uint32_t count);

// ---- writing ---------------------------------------------------------------
Md5Digest FileId(const Md5Digest& md5First16k, uint64_t length, const std::string& name);
// File IDs in the order of the main packet: as 16-byte little-endian numbers.
bool FileIdLess(const Md5Digest& a, const Md5Digest& b);

std::vector<uint8_t> MainBody(uint64_t sliceSize, const std::vector<Md5Digest>& sortedIds);
std::vector<uint8_t> FileDescriptionBody(const DescribedFile& file);
std::vector<uint8_t> SliceChecksumBody(const DescribedFile& file);
std::vector<uint8_t> CreatorBody(const std::string& creator);
// The packet: header and body (the MD5 taken over the set ID, type and body).
std::vector<uint8_t> Packet(PacketType type, const Md5Digest& setId, const std::vector<uint8_t>& body);
// A recovery slice packet's header and exponent, the 68 bytes before its data
// (whose MD5 the packet's checksum includes: md5OfRest covers it all).
std::vector<uint8_t> RecoveryPacketHead(const Md5Digest& setId, uint32_t exponent, const uint8_t* data,
                                        uint64_t size);

// ---- reading ---------------------------------------------------------------
class Par2Reader {
 public:
  // Packets of one file's bytes (its name for the problems).
  void AddBytes(const std::string& file, const std::vector<uint8_t>& bytes);
  // Reads the file; one that cannot be read is a problem, not a failure.
  void AddFile(const std::filesystem::path& path);
  // The set of the first sound main packet read (the index file is read
  // first), with what of it every file holds.
  RecoverySet Finish();

 private:
  struct Found {
    PacketType type;
    Md5Digest setId;
    std::vector<uint8_t> body;
    std::string file;
  };
  std::vector<Found> m_packets;
  std::vector<std::string> m_problems;
};

RecoverySet ReadRecoverySet(const std::vector<std::filesystem::path>& par2Files);

}  // namespace vamor::recovery
