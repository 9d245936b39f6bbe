// The texts, captions and styles the DLL has always shown for the core's
// events: one table for VamorPub.dll, libvamorpub.so (through the host's
// message handler) and vamor's Chinese notes. The texts are GBK.
#pragma once

#include <string>

#include "platform/ui.h"

namespace vamor {

struct BoxText {
  bool shown = false;  // false: the event shows no box (text is empty)
  std::string text;
  const char* caption = "";
  unsigned style = 0;  // button set | icon | task-modal
};

// The box of a disk prompt: OK for the backup pair, OK/Cancel for the DOS
// conversion.
BoxText PromptBox(const DiskPrompt& prompt);
// The Yes/No question before an existing file is overwritten.
BoxText OverwriteBox(ExistingFile which);
// The box of a failure, or none (shown false) where the DLL shows nothing.
BoxText FailureBox(const Failure& failure);

}  // namespace vamor
