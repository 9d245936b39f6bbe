// What the DLL's file services (fs_win32.cpp, ANSI paths) and vamor.exe's
// (fs_win32_utf8.cpp, UTF-8 paths through the wide API) share: a found
// entry copied out, and a handle opened for a temporary file checked and
// made a stream. The functions that do not depend on how a path is given
// are in fs_win32_common.cpp, for both.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/fs.h"

namespace vamor::platform {

// An entry of _findfirsti64 or _wfindfirsti64, its name already in the
// caller's encoding.
template <class FindData>
void CopyFound(const FindData& data, const char* name, FindEntry* entry) {
  entry->attrib = data.attrib;
  entry->fullSize = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  entry->size = static_cast<uint32_t>(entry->fullSize);
  std::strncpy(entry->name, name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

// handle: a file opened without sharing, as a link itself
// (FILE_FLAG_OPEN_REPARSE_POINT). A reparse point (a link), a folder or a
// file with a second name is refused, never followed; only then is the
// file emptied and made a stream. nullptr (the handle closed) when refused.
FILE* TempStreamOf(HANDLE handle);

}  // namespace vamor::platform
