// Path helpers of the commands (POSIX paths, '/' only).
#pragma once

#include <string>

namespace vamor::cli {

std::string DirName(const std::string& path);   // "." for a bare name
std::string BaseName(const std::string& path);
// TMPDIR, or /tmp.
std::string TempParent();
// Creates dir and its missing parents; 0 or the errno of the failure.
int MakeFolders(const std::string& dir);

}  // namespace vamor::cli
