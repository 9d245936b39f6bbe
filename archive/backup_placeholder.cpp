// Placeholder until the writer and reader land: no effect, result 0.
#include "archive/backup.h"

namespace vamor {
int VamorZip(const char*, const char*, int, const char*, int) { return 0; }
int VamorUnZip(const char*, const char*, const char*, int) { return 0; }
}  // namespace vamor
