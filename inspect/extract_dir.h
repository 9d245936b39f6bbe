// Where vamor extract puts files: one directory, opened once, every file
// created relative to it under a plain name. A file is written under a
// temporary name made with O_EXCL|O_NOFOLLOW and, once whole, moved to its
// name without replacing anything (unless --force, where a rename replaces
// the name itself and never what a symbolic link there points to). Nothing
// that was there before is ever deleted or followed.
#pragma once

#include <string>

#include "inspect/bundle_extract.h"

namespace vamor::cli {

enum class NameEncoding { kGbk, kRaw };

class DirectoryTarget final : public ExtractTarget {
 public:
  DirectoryTarget(NameEncoding encoding, bool force) : m_encoding(encoding), m_force(force) {}
  ~DirectoryTarget() override;
  DirectoryTarget(const DirectoryTarget&) = delete;
  DirectoryTarget& operator=(const DirectoryTarget&) = delete;

  // Opens dir, creating it (and its parents) when missing.
  bool Open(const std::string& dir, std::string* error);
  // Every file gets this name instead of the entry's (a single-file archive).
  void SetFixedName(const std::string& name) { m_fixedName = name; }

  bool Begin(const std::string& gbkName, std::string* why) override;
  bool Write(const uint8_t* data, size_t size, std::string* why) override;
  bool Commit(std::string* why) override;
  void Abandon() override;

  // The file name of the file begun last, as it is on disk.
  const std::string& currentName() const { return m_name; }
  const std::string& dir() const { return m_dir; }

 private:
  bool Place(std::string* why);

  NameEncoding m_encoding;
  bool m_force;
  std::string m_fixedName;
  std::string m_dir;
  int m_dirFd = -1;
  int m_fd = -1;
  std::string m_name;
  std::string m_tempName;
  unsigned m_counter = 0;
};

}  // namespace vamor::cli
