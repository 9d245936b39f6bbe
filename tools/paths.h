// Path helpers of the commands (POSIX paths, '/' only).
#pragma once

#include <string>
#include <vector>

namespace vamor::cli {

std::string DirName(const std::string& path);   // "." for a bare name
std::string BaseName(const std::string& path);
// TMPDIR, or /tmp.
std::string TempParent();
// Creates dir and its missing parents; 0 or the errno of the failure.
// made, when given, receives the folders created, outermost first.
int MakeFolders(const std::string& dir, std::vector<std::string>* made = nullptr);

// Folders a run created for its staging, removed again (innermost first,
// each only when empty) unless Keep() was called.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  // MakeFolders(dir), remembering what it made.
  int Make(const std::string& dir) { return MakeFolders(dir, &m_made); }
  void Keep() { m_made.clear(); }

 private:
  std::vector<std::string> m_made;
};

}  // namespace vamor::cli
