/*
 * Writes and parses PAR2 packets. The body functions lay out fields with the Put helpers, low byte
 * first; Packet then adds the header, while RecoveryPacketHead does the same for a slice whose
 * data stays in the caller's memory. Par2Reader works in two stages: AddBytes keeps the packets
 * whose MD5 matches, in the order met, and Finish chooses a main packet and fits the others to it,
 * so packets may come in any order and from several files. Call Finish last, as it uses up the
 * packets it sorts into a set.
 */
#include "recovery/par2_format.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "common/path_text.h"

namespace vamor::recovery {
namespace {

constexpr char kMagic[8] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
// The zeros after each name are part of the type: all 16 bytes are written and compared.
constexpr char kTypeMain[16] = {'P', 'A', 'R', ' ', '2', '.', '0', '\0', 'M', 'a', 'i', 'n', '\0', '\0', '\0', '\0'};
constexpr char kTypeFileDesc[16] = {'P', 'A', 'R', ' ', '2', '.', '0', '\0', 'F', 'i', 'l', 'e', 'D', 'e', 's', 'c'};
constexpr char kTypeIfsc[16] = {'P', 'A', 'R', ' ', '2', '.', '0', '\0', 'I', 'F', 'S', 'C', '\0', '\0', '\0', '\0'};
constexpr char kTypeRecovery[16] = {'P', 'A', 'R', ' ', '2', '.', '0', '\0', 'R', 'e', 'c', 'v', 'S', 'l', 'i', 'c'};
constexpr char kTypeCreator[16] = {'P', 'A', 'R', ' ', '2', '.', '0', '\0', 'C', 'r', 'e', 'a', 't', 'o', 'r', '\0'};

// A slice larger than this is taken for damage rather than a set.
constexpr uint64_t kMaxSliceSize = uint64_t{1} << 30;

// The result is 16 raw bytes, to be copied by length and not as a C string. kOther gives nullptr,
// so it has no packet that can be written.
const char* TypeBytes(PacketType type) {
  switch (type) {
    case PacketType::kMain: return kTypeMain;
    case PacketType::kFileDescription: return kTypeFileDesc;
    case PacketType::kSliceChecksums: return kTypeIfsc;
    case PacketType::kRecoverySlice: return kTypeRecovery;
    case PacketType::kCreator: return kTypeCreator;
    case PacketType::kOther: break;
  }
  return nullptr;
}

PacketType TypeOf(const uint8_t* type) {
  for (PacketType t : {PacketType::kMain, PacketType::kFileDescription, PacketType::kSliceChecksums,
                       PacketType::kRecoverySlice, PacketType::kCreator}) {
    if (std::memcmp(type, TypeBytes(t), 16) == 0) return t;
  }
  return PacketType::kOther;
}

// Shifts instead of a memory copy keep the order the same on any host: 0x0102 becomes 02 01 and
// six zero bytes.
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutDigest(std::vector<uint8_t>& out, const Md5Digest& d) { out.insert(out.end(), d.begin(), d.end()); }
// Pads the length of the whole vector, not of the text, so it relies on what comes before being a
// multiple of 4. After the 56 fixed bytes of a file description, a 5-byte name gives 61 bytes,
// padded to 64.
void PutPadded(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  while (out.size() % 4 != 0) out.push_back(0);
}

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
Md5Digest GetDigest(const uint8_t* p) {
  Md5Digest d{};
  std::memcpy(d.data(), p, 16);
  return d;
}
// A string field: up to its first zero byte (the padding).
std::string GetString(const uint8_t* p, size_t size) {
  // The size bound is needed because a text that fills its field exactly has no zero after it.
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// Rounds up, since a partial last slice counts as one: 1000 bytes in slices of 512 give (1000 +
// 511) / 512 = 2. An empty file has none.
uint64_t RecoverySet::SliceCount(size_t i) const {
  if (sliceSize == 0) return 0;
  return (files[i].length + sliceSize - 1) / sliceSize;
}

// Adds up the files before i, so i may equal files.size(), which gives the total. The cost grows
// with i; keep a running sum when walking over many files.
uint64_t RecoverySet::FirstSlice(size_t i) const {
  uint64_t first = 0;
  for (size_t k = 0; k < i; ++k) first += SliceCount(k);
  return first;
}

uint64_t RecoverySet::TotalSlices() const { return FirstSlice(files.size()); }

bool RecoverySet::Usable() const {
  if (!found) return false;
  for (const DescribedFile& f : files) {
    if (!f.described) return false;
  }
  return true;
}

// 3 * 5 * 17 * 257 is 65535, the order of the group, so the n kept are those with no common factor
// with it: 1, 2, 4, 7, 8, 11 and so on. There are 2 * 4 * 16 * 256 = 32768 of them, which is
// kMaxInputSlices. A larger count gets a shorter list, so callers must check the limit first.
std::vector<uint32_t> ConstantLogs(uint32_t count) {
  std::vector<uint32_t> logs;
  logs.reserve(count);
  for (uint32_t n = 1; logs.size() < count && n < kGfOrder; ++n) {
    if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) logs.push_back(n);
  }
  return logs;
}

// The name goes in without the zero padding it has in the description packet; padding it here
// would give another ID.
Md5Digest FileId(const Md5Digest& md5First16k, uint64_t length, const std::string& name) {
  std::vector<uint8_t> bytes;
  PutDigest(bytes, md5First16k);
  Put64(bytes, length);
  bytes.insert(bytes.end(), name.begin(), name.end());
  return Md5::Of(bytes.data(), bytes.size());
}

// Byte 15 is the most significant, so the comparison starts there. Equal IDs give false, as
// std::sort requires.
bool FileIdLess(const Md5Digest& a, const Md5Digest& b) {
  for (int i = 15; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// Keeps the IDs in the order given, so the caller must have sorted them. The writer takes the MD5
// of these bytes as the set ID, so another order would also mean another set.
std::vector<uint8_t> MainBody(uint64_t sliceSize, const std::vector<Md5Digest>& sortedIds) {
  std::vector<uint8_t> body;
  Put64(body, sliceSize);
  Put32(body, static_cast<uint32_t>(sortedIds.size()));
  for (const Md5Digest& id : sortedIds) PutDigest(body, id);
  return body;
}

// The fixed part is 16 + 16 + 16 + 8 = 56 bytes; Finish reads the fields back at offsets 0, 16,
// 32, 48 and 56, so both must change together.
std::vector<uint8_t> FileDescriptionBody(const DescribedFile& file) {
  std::vector<uint8_t> body;
  PutDigest(body, file.id);
  PutDigest(body, file.md5);
  PutDigest(body, file.md5First16k);
  Put64(body, file.length);
  PutPadded(body, file.name);
  return body;
}

std::vector<uint8_t> SliceChecksumBody(const DescribedFile& file) {
  std::vector<uint8_t> body;
  PutDigest(body, file.id);
  for (const SliceChecksum& s : file.slices) {
    PutDigest(body, s.md5);
    Put32(body, s.crc);
  }
  return body;
}

std::vector<uint8_t> CreatorBody(const std::string& creator) {
  std::vector<uint8_t> body;
  PutPadded(body, creator);
  return body;
}

// The body's size must be a multiple of 4, because AddBytes refuses other lengths, and the type
// must not be kOther.
std::vector<uint8_t> Packet(PacketType type, const Md5Digest& setId, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> packet(kMagic, kMagic + 8);
  Put64(packet, kPacketHeaderSize + body.size());
  packet.resize(32, 0);  // the packet's MD5, filled in below
  PutDigest(packet, setId);
  const char* typeBytes = TypeBytes(type);
  packet.insert(packet.end(), typeBytes, typeBytes + 16);
  packet.insert(packet.end(), body.begin(), body.end());
  // The hash starts at byte 32, past the magic, the length and its own field, and can be taken
  // only when the body is in place.
  const Md5Digest md5 = Md5::Of(packet.data() + 32, packet.size() - 32);
  std::memcpy(packet.data() + 16, md5.data(), 16);
  return packet;
}

// Saves copying the slice into a packet: the MD5 runs over the 36 bytes from the set ID to the
// exponent, then over data where it lies. The length field already counts the data, so the caller
// must write exactly those size bytes right after the head.
std::vector<uint8_t> RecoveryPacketHead(const Md5Digest& setId, uint32_t exponent, const uint8_t* data,
                                        uint64_t size) {
  std::vector<uint8_t> head(kMagic, kMagic + 8);
  Put64(head, kPacketHeaderSize + 4 + size);
  head.resize(32, 0);
  PutDigest(head, setId);
  head.insert(head.end(), kTypeRecovery, kTypeRecovery + 16);
  Put32(head, exponent);
  Md5 md5;
  md5.Update(head.data() + 32, head.size() - 32);
  md5.Update(data, size);
  const Md5Digest digest = md5.Final();
  std::memcpy(head.data() + 16, digest.data(), 16);
  return head;
}

// Steps over a sound packet whole and over anything else one byte at a time, so packets are found
// after junk and at any offset.
void Par2Reader::AddBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  const size_t size = bytes.size();
  size_t damaged = 0;
  size_t at = 0;
  while (at + kPacketHeaderSize <= size) {
    if (std::memcmp(bytes.data() + at, kMagic, 8) != 0) {
      ++at;
      continue;
    }
    const uint64_t length = Get64(bytes.data() + at + 8);
    // The loop condition keeps size - at from wrapping. The lower bound on length keeps length -
    // 32 and the body's range valid, and the upper bound keeps both inside the buffer.
    const bool fits = length >= kPacketHeaderSize && length % 4 == 0 && length <= size - at;
    if (fits) {
      const Md5Digest want = GetDigest(bytes.data() + at + 16);
      if (Md5::Of(bytes.data() + at + 32, length - 32) == want) {
        Found found{TypeOf(bytes.data() + at + 48), GetDigest(bytes.data() + at + 32),
                    std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + kPacketHeaderSize),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + length)),
                    file};
        // A sound packet of an unknown type is passed over without being counted as damaged.
        if (found.type != PacketType::kOther) m_packets.push_back(std::move(found));
        at += length;
        continue;
      }
    }
    ++damaged;
    ++at;  // look for the next packet inside this one's bytes
  }
  if (damaged > 0) {
    m_problems.push_back(file + ": " + std::to_string(damaged) + " damaged packet" + (damaged == 1 ? "" : "s") +
                         " skipped");
  }
}

void Par2Reader::AddFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m_problems.push_back(TextOfPath(path.filename()) + ": cannot be opened");
    return;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    m_problems.push_back(TextOfPath(path.filename()) + ": cannot be read");
    return;
  }
  AddBytes(TextOfPath(path.filename()), bytes);
}

RecoverySet Par2Reader::Finish() {
  RecoverySet set;
  set.problems = m_problems;
  // The first sound main packet names the set.
  for (const Found& p : m_packets) {
    if (p.type != PacketType::kMain) continue;
    const std::vector<uint8_t>& b = p.body;
    // A body is 12 bytes and 16 for each ID. The count may be lower than the number of IDs
    // present: with 60 bytes and a count of 2, the third ID is left out of the files.
    if (b.size() < 12 || (b.size() - 12) % 16 != 0) continue;
    const uint64_t sliceSize = Get64(b.data());
    const uint64_t count = Get32(b.data() + 8);
    if (sliceSize == 0 || sliceSize % 4 != 0 || sliceSize > kMaxSliceSize) continue;
    if (count > (b.size() - 12) / 16) continue;
    set.found = true;
    set.setId = p.setId;
    set.sliceSize = sliceSize;
    std::set<Md5Digest> seen;
    for (uint64_t i = 0; i < count; ++i) {
      DescribedFile f;
      f.id = GetDigest(b.data() + 12 + 16 * i);
      if (!seen.insert(f.id).second) {
        // Leaving both loops here means no later main packet is tried. With one ID at two
        // positions, indexOf could lead to only one of them.
        set.found = false;  // a file twice in the set: not a set that can be repaired
        break;
      }
      set.files.push_back(f);
    }
    break;
  }
  if (!set.found) {
    set.files.clear();
    set.problems.push_back("no sound main packet: the recovery set cannot be known");
    return set;
  }

  std::map<Md5Digest, size_t> indexOf;
  for (size_t i = 0; i < set.files.size(); ++i) indexOf[set.files[i].id] = i;
  std::map<uint32_t, size_t> byExponent;
  size_t foreign = 0;
  for (Found& p : m_packets) {
    if (p.setId != set.setId) {
      ++foreign;
      continue;
    }
    const std::vector<uint8_t>& b = p.body;
    switch (p.type) {
      case PacketType::kFileDescription: {
        if (b.size() < 56) break;
        auto it = indexOf.find(GetDigest(b.data()));
        if (it == indexOf.end()) break;
        DescribedFile& f = set.files[it->second];
        // The first description wins. Repeats are normal, since the writer puts these packets in
        // each file of the set.
        if (f.described) break;
        f.md5 = GetDigest(b.data() + 16);
        f.md5First16k = GetDigest(b.data() + 32);
        f.length = Get64(b.data() + 48);
        f.name = GetString(b.data() + 56, b.size() - 56);
        f.described = true;
        break;
      }
      case PacketType::kSliceChecksums: {
        if (b.size() < 16 || (b.size() - 16) % 20 != 0) break;
        auto it = indexOf.find(GetDigest(b.data()));
        if (it == indexOf.end()) break;
        DescribedFile& f = set.files[it->second];
        if (!f.slices.empty()) break;
        const size_t n = (b.size() - 16) / 20;
        for (size_t k = 0; k < n; ++k) {
          const uint8_t* e = b.data() + 16 + 20 * k;
          f.slices.push_back({GetDigest(e), Get32(e + 16)});
        }
        break;
      }
      case PacketType::kRecoverySlice: {
        if (b.size() != 4 + set.sliceSize) break;
        const uint32_t exponent = Get32(b.data());
        // Powers repeat after 65535, so a higher exponent would only name an earlier one again.
        // For an exponent met twice the first slice is kept.
        if (exponent >= kGfOrder || byExponent.count(exponent)) break;
        byExponent[exponent] = set.recovery.size();
        set.recovery.push_back({exponent, std::vector<uint8_t>(b.begin() + 4, b.end()), p.file});
        break;
      }
      case PacketType::kCreator:
        if (set.creator.empty()) set.creator = GetString(b.data(), b.size());
        break;
      default:
        break;
    }
  }
  if (foreign > 0) set.problems.push_back(std::to_string(foreign) + " packets of another recovery set ignored");
  // The recovery data was copied into the set, so this frees the second copy of it.
  m_packets.clear();
  std::sort(set.recovery.begin(), set.recovery.end(),
            [](const RecoveryData& a, const RecoveryData& b) { return a.exponent < b.exponent; });

  // What the described files say must agree with the main packet.
  uint64_t total = 0;
  for (size_t i = 0; i < set.files.size(); ++i) {
    DescribedFile& f = set.files[i];
    if (!f.described) {
      set.problems.push_back("file " + HexOf(f.id) + " of the set has no sound description");
      continue;
    }
    const uint64_t slices = set.SliceCount(i);
    // With 1000 bytes and slices of 512 there must be 2 entries. A list of another size cannot be
    // matched to the slices, so it is dropped while the description stays.
    if (!f.slices.empty() && f.slices.size() != slices) {
      set.problems.push_back(f.name + ": its slice checksums do not match its length; not used");
      f.slices.clear();
    }
    total += slices;
  }
  // Beyond this number ConstantLogs has no constants left to give.
  if (total > kMaxInputSlices) {
    set.problems.push_back("the set has " + std::to_string(total) + " input slices, more than the format's " +
                           std::to_string(kMaxInputSlices));
    set.found = false;
  }
  return set;
}

// The order of the paths matters: the first sound main packet decides which set is read.
RecoverySet ReadRecoverySet(const std::vector<std::filesystem::path>& par2Files) {
  Par2Reader reader;
  for (const auto& path : par2Files) reader.AddFile(path);
  return reader.Finish();
}

}  // namespace vamor::recovery
