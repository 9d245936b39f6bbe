// Paths between the text the commands hold and std::filesystem. On Windows
// the text is UTF-8 and a path is built from it, and read back into it, as
// UTF-8 (the narrow forms there are the ANSI code page's, which holds
// neither Chinese nor accented names on most systems); on POSIX a path is
// its bytes either way.
#pragma once

#include <filesystem>
#include <string>

namespace vamor {

inline std::filesystem::path PathFromText(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::u8path(text);
#else
  return std::filesystem::path(text);
#endif
}

inline std::string TextOfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.u8string();
#else
  return path.string();
#endif
}

}  // namespace vamor
