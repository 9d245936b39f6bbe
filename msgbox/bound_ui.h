// A message sink and a progress window bound for the whole process, for the
// faces that work so (the terminal's UI, the test programs): the core never
// reaches for them; a face hands BoundEvents() and Progress() to the calls
// it makes. A null pointer restores the default, which shows nothing and
// answers every question negatively (No, Cancel; OK for a notice).
#pragma once

#include "platform/ui.h"

namespace vamor {

void SetMessageSink(MessageSink* sink);
void SetProgressUi(ProgressUi* ui);
MessageSink& Messages();
ProgressUi& Progress();
// The core's events as boxes of the sink bound when each event comes.
ArchiveEvents& BoundEvents();

}  // namespace vamor
