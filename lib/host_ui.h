// The message boxes and the progress window of libvamorpub.so: the host's
// handlers when it installed them, the terminal's otherwise.
#pragma once

#include "platform/ui.h"
#include "vamorpub.h"

namespace vamor::lib {

void SetHostMessages(VamorMessageHandler handler, void* context);
void SetHostProgress(VamorProgressHandler handler, void* context);
// The core's events as the DLL's message boxes, and the progress window,
// shown through the current choice (read at each event).
ArchiveEvents& HostEvents();
// The host's message handler when installed, the terminal's boxes otherwise.
MessageSink& HostMessageSink();
ProgressUi& HostProgressUi();

}  // namespace vamor::lib
