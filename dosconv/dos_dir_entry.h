// One 30-byte entry of a DOS backup set's directory: a name field of 12 bytes,
// a size field of 16 bytes as decimal text, and 2 bytes never read
// (docs/FORMATS.md, "DOS backup set").
#pragma once

#include <cstdint>

#include "platform/cstring.h"

namespace vamor::dosconv {

constexpr int kDosDirEntrySize = 30;
constexpr int kDosNameFieldSize = 12;
// The entry's text ends at its first NUL, and at the latest after byte 27.
constexpr int kDosDirEntryTextLimit = 28;

struct DosDirEntry {
  CString name;  // the name field as it stands, cut at a NUL
  int32_t size = 0;
};

DosDirEntry ParseDosDirEntry(const char (&raw)[kDosDirEntrySize]);

// Reads decimal text as C's atoi does (leading white space, an optional sign,
// the digits; whatever follows is ignored; no digits read as 0), except that a
// value outside the 32-bit range saturates at INT32_MIN or INT32_MAX.
int32_t ReadDosSize(const char* text);

// The running total of sizes. Sums wrap modulo 2^32 (computed unsigned, then
// read back as two's complement), so overflowing sizes give a defined total.
int32_t AddDosSizes(int32_t a, int32_t b);

}  // namespace vamor::dosconv
