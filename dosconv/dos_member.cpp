/*
 * Builds the table of sought members from the set's year and month, then fills in size and offset
 * as directory entries are matched against it. A row without a match keeps size 0.
 */
#include "dosconv/dos_member.h"

namespace vamor::dosconv {
namespace {

CString Trimmed(const CString& text) {
  CString copy(text);
  copy.TrimRight();
  copy.TrimLeft();
  return copy;
}

CString UpperCased(const CString& text) {
  CString copy(text);
  copy.MakeUpper();
  return copy;
}

DosMember Row(const CString& stem, int resultBit) {
  DosMember member;
  member.soughtName = stem + ".LIB";
  member.outputName = stem + ".TMP";
  member.resultBit = resultBit;
  return member;
}

}  // namespace

DosMemberTable MakeDosMemberTable(const CString& year, const CString& month) {
  const CString period = year + month;
  // For 2024 and 03 the first row seeks YE202403.LIB, which fills the 12-byte name field exactly.
  // The bits are distinct powers of two, so their sum tells which members were written.
  return {Row("YE" + period, 1), Row("PZ" + period, 2), Row("ZZ" + period, 4), Row("YES", 8)};
}

void MatchDosEntry(DosMemberTable& table, const DosDirEntry& entry, int32_t offset) {
  const CString name = UpperCased(Trimmed(entry.name));
  for (DosMember& member : table) {
    if (name == member.soughtName) {
      member.size = entry.size;
      member.offset = offset;
    }
  }
}

}  // namespace vamor::dosconv
