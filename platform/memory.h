// How much memory the machine has, for the buffers a command sizes from it.
#pragma once

#include <cstdint>

namespace vamor::platform {

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

}  // namespace vamor::platform
