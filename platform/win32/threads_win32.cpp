#include "platform/threads.h"

namespace vamor::platform {

// Windows has no asynchronous signals to keep away.
void KeepSignalsAway() {}

}  // namespace vamor::platform
