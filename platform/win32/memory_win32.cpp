/*
 * Asks Windows for the machine's physical memory in bytes, 0 when that fails.
 */
#include <windows.h>

#include "platform/memory.h"

namespace vamor::platform {

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace vamor::platform
