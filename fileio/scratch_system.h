// The system's side of a run's scratch folders and files (staging.h): the
// registry an interrupt empties, and the few calls the portable classes
// (scratch.cpp) are made of; staging.cpp on POSIX, win32/staging_win32.cpp
// on Windows.
#pragma once

#include <string>

#include "fileio/file_error.h"

namespace vamor::fileio {

// A path the interrupt removes (a folder of files, or a file); the slot, -1
// when none is free (it is then removed only on a normal exit).
int RegisterScratch(bool folder, const std::string& path);
void UnregisterScratch(int* slot);

// A new folder (file) stem + six letters and digits, made so that no other
// has its name; false with *error.
bool MakeTaggedFolder(const std::string& stem, std::string* path, FileError* error);
// The file is empty, with the mode a new file gets.
bool MakeTaggedFile(const std::string& stem, std::string* path, FileError* error);

// A folder renamed (on one file system).
FileError RenameFolder(const std::string& from, const std::string& to);
// A folder's files, then the folder, removed; a file removed.
void RemoveFolderNow(const std::string& path);
void RemoveFileNow(const std::string& path);

}  // namespace vamor::fileio
