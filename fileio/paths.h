// Path pieces and the folders of a path ('/' as the separator on POSIX).
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace vamor::fileio {

std::string DirName(const std::string& path);  // "." for a bare name, "/" for "/x"
std::string BaseName(const std::string& path);
// dir + "/" + name ("dir/" is not doubled).
std::string JoinPath(const std::string& dir, const std::string& name);
// TMPDIR, or /tmp.
std::string TempParent();

// Creates dir and its missing parents; an empty code, or the failure.
// made, when given, receives the folders created, outermost first.
std::error_code MakeFolders(const std::string& dir, std::vector<std::string>* made = nullptr);

// Folders a run created for its staging, removed again (innermost first,
// each only when empty) unless Keep() was called.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  // MakeFolders(dir), remembering what it made.
  std::error_code Make(const std::string& dir) { return MakeFolders(dir, &m_made); }
  void Keep() { m_made.clear(); }

 private:
  std::vector<std::string> m_made;
};

}  // namespace vamor::fileio
