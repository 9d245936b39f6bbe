// Files for the backup tests: made in the Windows temporary directory,
// compared byte for byte, and removed again.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace backup_files {

// GetTempPathA ends its result with a backslash, so name is appended without a separator.
inline std::string TempPath(const std::string& name) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + name;
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Replaces the file's old content; when the file cannot be opened, it returns without reporting
// it.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A missing file gives this marker instead of an empty string, so it compares unequal to an
  // empty file.
  if (!f) return "<missing " + path + ">";
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Bytes that the codec cannot shorten.
inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // Xorshift never leaves zero, so the low bit is forced on. An even seed and the next odd one
  // start alike: 40 and 41 both give 41.
  uint32_t x = seed | 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Ledger lines in GBK: repetitive, so they compress well.
inline std::string LedgerText(size_t size, uint32_t seed) {
  std::string text;
  uint32_t n = seed;
  while (text.size() < size) {
    // Wraps modulo 2^32. Seed 0 gives 12345, and from it the amounts 48.71 and 3.00.
    n = n * 1103515245u + 12345u;
    char line[128];
    std::snprintf(line, sizeof line, "%06u  现金  银行存款  借 %10u.%02u  贷 %10u.00  摘要：收到货款\r\n",
                  static_cast<unsigned>(text.size() / 64), (n >> 8) % 100000, (n >> 4) % 100, (n >> 12) % 9000);
    text += line;
  }
  // Cuts the last line to the exact size, possibly inside a two-byte character.
  text.resize(size);
  return text;
}

// The plain files of dir, sorted by name.
inline std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
  // A missing directory gives an empty list, just as an empty one does.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  // The search order depends on the file system; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Removes dir with everything in it.
inline void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      // Following these entries would recurse without end or climb out of dir; continue still runs
      // FindNextFileA.
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileA refuses read-only files, so the attributes are cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  // Works only on an empty directory, hence after the loop and with the search handle closed.
  RemoveDirectoryA(dir.c_str());
}

// An empty directory of this name.
inline void FreshDir(const std::string& dir) {
  RemoveTree(dir);
  CreateDirectoryA(dir.c_str(), nullptr);
}

}  // namespace backup_files
