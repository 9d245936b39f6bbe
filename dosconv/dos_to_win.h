// Conversion of a DOS-edition ledger backup set into the Windows edition's
// member files, written into the temporary directory.
#pragma once

namespace vamor {

// Returns the bit mask of members written (0 to 15) or a code from -1 to -7.
int ZwDosToWin(const char* pszBasePath);

}  // namespace vamor
