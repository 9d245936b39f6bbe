/*
 * Takes paths apart and joins them as text, and makes or removes folders through std::filesystem.
 * MakeFolders climbs to the nearest existing parent and creates downwards, and MadeFolders undoes
 * that list in reverse.
 */
#include "fileio/paths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "fileio/file_error.h"

namespace vamor::fileio {

namespace fs = std::filesystem;

// Call it right after the failed call, before anything else changes errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A trailing slash leaves an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string TempParent() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::error_code MakeFolders(const std::string& dir, std::vector<std::string>* made) {
  if (dir.empty() || dir == "." || dir == "/") return {};
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status)) return fs::is_directory(status) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  // Parents come first, which gives made its order from outermost to innermost.
  if (const std::error_code e = MakeFolders(DirName(dir), made)) return e;
  if (fs::create_directory(dir, ec)) {
    if (made) made->push_back(dir);
    return {};
  }
  // Made meanwhile by someone else: there all the same.
  if (!ec && fs::is_directory(dir, ec)) return {};
  return ec ? ec : std::make_error_code(std::errc::file_exists);
}

MadeFolders::~MadeFolders() {
  std::error_code ignored;
  // fs::remove fails on a folder that is not empty, and the ignored error leaves that folder in
  // place.
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) fs::remove(*it, ignored);
}

}  // namespace vamor::fileio
