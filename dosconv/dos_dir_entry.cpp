/*
 * Turns a raw directory entry into a name and a size, and adds sizes up, with a defined result for
 * any digits read.
 */
#include "dosconv/dos_dir_entry.h"

#include "common/text.h"

namespace vamor::dosconv {

DosDirEntry ParseDosDirEntry(const char (&raw)[kDosDirEntrySize]) {
  int length = 0;
  while (length < kDosDirEntryTextLimit && raw[length] != '\0') ++length;
  // The length is passed because raw need not hold a NUL.
  const CString text(raw, length);
  DosDirEntry entry;
  entry.name = text.Left(kDosNameFieldSize);
  entry.size = ReadDosSize(text.Mid(kDosNameFieldSize));
  return entry;
}

int32_t ReadDosSize(const char* text) {
  const char* p = text;
  while (IsTrimmedSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // The magnitude stops growing once it is past every value that fits.
  constexpr int64_t kBeyond = int64_t{INT32_MAX} + 2;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Later digits are passed over without being added: the largest magnitude is 2147483648 * 10 +
    // 9, far inside 64 bits.
    if (magnitude < kBeyond) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return magnitude > -int64_t{INT32_MIN} ? INT32_MIN : static_cast<int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

int32_t AddDosSizes(int32_t a, int32_t b) {
  const uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
  constexpr uint32_t kSignBit = 0x80000000u;
  if (sum < kSignBit) return static_cast<int32_t>(sum);
  // For 2147483647 + 1 the sum equals kSignBit, so this gives 0 + INT32_MIN, that is -2147483648.
  return static_cast<int32_t>(sum - kSignBit) + INT32_MIN;  // read as two's complement
}

}  // namespace vamor::dosconv
