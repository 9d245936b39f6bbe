// The message boxes and the progress window of libvamorpub.so: the host's
// handlers when it installed them, the terminal's otherwise.
#pragma once

#include "vamorpub.h"

namespace vamor::lib {

void SetHostMessages(VamorMessageHandler handler, void* context);
void SetHostProgress(VamorProgressHandler handler, void* context);
// Binds the core's message sink and progress window to the current choice;
// called at the start of every export.
void BindHostUi();

}  // namespace vamor::lib
