// Placeholder until the conversion lands: no effect, result 0.
#include "dosconv/dos_to_win.h"

namespace vamor {
int ZwDosToWin(const char*) { return 0; }
}  // namespace vamor
