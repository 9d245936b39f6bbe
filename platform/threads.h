// What a helper thread of the core (the block pipeline's reader and
// workers) asks of the system when it starts.
#pragma once

namespace vamor::platform {

// Keeps the asynchronous signals (an interrupt, a hang-up, a termination)
// away from the calling thread, so that they reach the program's own thread
// as they would with no helper running, and its handler runs there. Faults
// of the thread itself are left as they are. Nothing on Windows.
void KeepSignalsAway();

}  // namespace vamor::platform
