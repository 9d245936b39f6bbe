// The core's events as message boxes shown by a MessageSink, with the texts,
// captions and styles of event_texts.h: the DLL over MessageBoxA,
// libvamorpub.so over the host's handler or the terminal, the tests over a
// scripted answerer.
#pragma once

#include "platform/ui.h"

namespace vamor {

class MessageBoxEvents final : public ArchiveEvents {
 public:
  explicit MessageBoxEvents(MessageSink& sink) : m_sink(sink) {}
  // The backup pair's prompts have only OK: they always continue. The DOS
  // conversion's Cancel cancels.
  PromptAnswer Disk(const DiskPrompt& prompt) override;
  // Only No declines.
  bool Overwrite(ExistingFile which, const char* path) override;
  void Failed(const Failure& failure) override;

 private:
  MessageSink& m_sink;
};

}  // namespace vamor
