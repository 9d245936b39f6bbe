/*
 * Splits POSIX paths by text alone, and creates folders with their missing parents while noting
 * which ones were made, so that a run can remove them again.
 */
#include "tools/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vamor::cli {

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempParent() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

int MakeFolders(const std::string& dir, std::vector<std::string>* made) {
  if (dir.empty() || dir == "." || dir == "/") return 0;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Parents come first, so made lists outer folders before inner ones; ~MadeFolders relies on that
  // when it walks backwards.
  if (const int e = MakeFolders(DirName(dir), made); e != 0) return e;
  if (mkdir(dir.c_str(), 0777) == 0) {
    if (made) made->push_back(dir);
    return 0;
  }
  // A folder that appeared since the stat is success but stays out of made.
  return errno == EEXIST ? 0 : errno;
}

MadeFolders::~MadeFolders() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) rmdir(it->c_str());
}

}  // namespace vamor::cli
