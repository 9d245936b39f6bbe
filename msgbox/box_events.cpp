/*
 * Turns each core event into at most one box: a builder from event_texts.h picks text and style,
 * the sink shows it, and the button id is mapped back to the core's answer.
 */
#include "msgbox/box_events.h"

#include "msgbox/event_texts.h"

namespace vamor {

PromptAnswer MessageBoxEvents::Disk(const DiskPrompt& prompt) {
  const BoxText box = PromptBox(prompt);
  const int answer = m_sink.Show(box.text.c_str(), box.caption, box.style);
  // An OK-only box continues whatever id the sink returns, even kIdCancel.
  const bool cancellable = (box.style & 0xF) == kMbOkCancel;
  return cancellable && answer == kIdCancel ? PromptAnswer::kCancel : PromptAnswer::kContinue;
}

bool MessageBoxEvents::Overwrite(ExistingFile which, const char* path) {
  (void)path;
  const BoxText box = OverwriteBox(which);
  return m_sink.Show(box.text.c_str(), box.caption, box.style) != kIdNo;
}

void MessageBoxEvents::Failed(const Failure& failure) {
  const BoxText box = FailureBox(failure);
  if (box.shown) m_sink.Show(box.text.c_str(), box.caption, box.style);
}

}  // namespace vamor
