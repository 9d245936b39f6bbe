// Writes DOS-edition backup sets for tests: volume 1 with its lead record and
// 29-entry directory, later volumes with a 900-byte head of their own, and
// the joined data cut into the volumes' data parts.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace dosfixture {

constexpr size_t kHeadSize = 900;
constexpr size_t kLeadSize = 30;
constexpr size_t kEntrySize = 30;
constexpr size_t kEntryCount = 29;

// One raw directory entry: the name in bytes 0-11 padded with spaces, the size
// text in bytes 12-27 padded with NULs, and two bytes after it that are not
// part of the entry's text (digits, so that reading them would show).
inline std::string DirEntry(const std::string& name, const std::string& size, const std::string& tail = "99") {
  if (name.size() > 12 || size.size() > 16 || tail.size() != 2) throw std::invalid_argument("DirEntry field too long");
  std::string raw = name + std::string(12 - name.size(), ' ');
  raw += size + std::string(16 - size.size(), '\0');
  return raw + tail;
}

// Deterministic bytes with every value from 0 to 255 among them.
inline std::string Bytes(size_t count, unsigned seed) {
  std::string out(count, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) ^ i);
  }
  return out;
}

struct DosSet {
  std::string lead = std::string(kLeadSize, 'L');
  std::vector<std::string> entries;  // raw entries; the rest of the 29 are blank
  std::string joined;                // the data of all volumes, joined

  // An entry whose size text is the data's length; the data is appended.
  DosSet& Member(const std::string& name, const std::string& data) {
    return Entry(name, std::to_string(data.size()), data);
  }
  // An entry with a size text of its own; data (any length) is appended.
  DosSet& Entry(const std::string& name, const std::string& size, const std::string& data = "") {
    return Raw(DirEntry(name, size), data);
  }
  DosSet& Raw(const std::string& rawEntry, const std::string& data = "") {
    if (rawEntry.size() != kEntrySize || entries.size() == kEntryCount) throw std::invalid_argument("bad entry");
    entries.push_back(rawEntry);
    joined += data;
    return *this;
  }

  // Volume 1's head: lead record and directory.
  std::string Head() const {
    std::string head = lead;
    for (const auto& e : entries) head += e;
    head.resize(kHeadSize, '\0');
    return head;
  }
};

// The head of volumes 2 and later: a directory that would change the result
// if it were read.
inline std::string LaterHead() {
  std::string head(kLeadSize, 'H');
  while (head.size() < kHeadSize) head += DirEntry("YES.LIB", "1", "\r\n");
  return head;
}

// base + ".001", ".002" ... ".010" ... ".100" ... ".1000".
inline std::string VolumeName(const std::string& base, int volume) {
  std::string digits = std::to_string(volume);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return base + "." + digits;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of each volume: volume k carries dataSizes[k-1] bytes of the
// joined data, and one more volume after those carries whatever remains.
inline std::vector<std::string> VolumeBytes(const DosSet& set, const std::vector<size_t>& dataSizes) {
  std::vector<std::string> volumes;
  size_t at = 0;
  for (size_t k = 0; k <= dataSizes.size(); ++k) {
    const size_t left = set.joined.size() - std::min(at, set.joined.size());
    const size_t take = k < dataSizes.size() ? std::min(dataSizes[k], left) : left;
    std::string bytes = k == 0 ? set.Head() : LaterHead();
    if (take) bytes += set.joined.substr(at, take);
    volumes.push_back(bytes);
    at += take;
  }
  return volumes;
}

// Writes the volumes as base.001, base.002 ... (dataSizes.size() + 1 of
// them); returns their paths.
inline std::vector<std::string> WriteVolumes(const std::string& base, const DosSet& set,
                                             const std::vector<size_t>& dataSizes) {
  std::vector<std::string> paths;
  const auto volumes = VolumeBytes(set, dataSizes);
  for (size_t k = 0; k < volumes.size(); ++k) {
    paths.push_back(VolumeName(base, static_cast<int>(k) + 1));
    WriteFile(paths.back(), volumes[k]);
  }
  return paths;
}

}  // namespace dosfixture
