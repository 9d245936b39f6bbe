// The four member files that the conversion seeks in a set's directory.
#pragma once

#include <array>
#include <cstdint>

#include "dosconv/dos_dir_entry.h"
#include "platform/cstring.h"

namespace vamor::dosconv {

struct DosMember {
  CString soughtName;  // as it stands in the directory, upper case
  CString outputName;  // written into the temporary directory
  int resultBit = 0;
  int32_t size = 0;    // of the last matching entry
  int32_t offset = 0;  // into the joined data
};

constexpr int kDosMemberCount = 4;
using DosMemberTable = std::array<DosMember, kDosMemberCount>;

// YE, PZ and ZZ + YYYY + MM, and YES; year and month as they stand.
DosMemberTable MakeDosMemberTable(const CString& year, const CString& month);

// Compares the entry with every row; a row it matches takes its size and the
// given offset (a later match overwrites an earlier one).
void MatchDosEntry(DosMemberTable& table, const DosDirEntry& entry, int32_t offset);

}  // namespace vamor::dosconv
