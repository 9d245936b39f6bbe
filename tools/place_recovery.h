// Before a command touches a set or a folder: what an interrupted vamor
// left there finished or undone (the intent record), and the leftovers of
// dead runs removed, each said in one line.
#pragma once

#include <string>

#include "fileio/journal.h"
#include "fileio/staging.h"

namespace vamor::cli {

// The set at base, whose lock this run holds in mode (a reader's shared
// lock is made exclusive for the moment of the recovery). False after the
// line that says why the command must not go on (a record that cannot be
// read, a move that failed).
bool TidySet(const std::string& command, const std::string& base, fileio::LockMode mode, fileio::SetLock* lock);
// The folder dir (a target, or the folder a staging lies in).
bool TidyFolder(const std::string& command, const std::string& dir);
// The files journal names, staged in its staging folder beside the set at
// base, brought into place under the intent record with the signals held
// (inPlace: what an interrupt after the moves finds in place, "the
// repaired set at 'S'"). False after the line that says why; the set is
// then as it was.
bool ReplaceUnderRecord(const std::string& command, const std::string& base, const fileio::Journal& journal,
                        const std::string& inPlace);
// The temporary folder: what dead runs of vamor made there (a spool of
// standard input, a copy of a set on removable disks, a repaired copy)
// removed, said in one line; nothing else there is touched.
void TidyTemp(const std::string& command);

}  // namespace vamor::cli
