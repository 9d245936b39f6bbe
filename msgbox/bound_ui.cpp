/*
 * Messages and progress each go through a process-wide pointer that starts at a silent object, so
 * it can be dereferenced unchecked. BoundEvents() hands out one fixed object that looks up the
 * sink at each Show, so a reference obtained earlier follows a later SetMessageSink.
 */
#include "msgbox/bound_ui.h"

#include "msgbox/box_events.h"

namespace vamor {
namespace {

class SilentSink final : public MessageSink {
 public:
  int Show(const char*, const char*, unsigned style) override {
    // The low four bits hold the button set; icon and modality flags are masked off before the
    // match.
    switch (style & 0xF) {
      case kMbYesNo: return kIdNo;
      case kMbOkCancel: return kIdCancel;
      default: return kIdOk;
    }
  }
};

class SilentProgress final : public ProgressUi {
 public:
  void Open(const char*) override {}
  void Percent(int) override {}
  void Close() override {}
};

// Passes each box on to the sink bound at the time.
class CurrentSink final : public MessageSink {
 public:
  int Show(const char* text, const char* caption, unsigned style) override {
    return Messages().Show(text, caption, style);
  }
};

SilentSink g_silentSink;
SilentProgress g_silentProgress;
MessageSink* g_sink = &g_silentSink;
ProgressUi* g_progress = &g_silentProgress;
CurrentSink g_current;
MessageBoxEvents g_events(g_current);

}  // namespace

// Only the pointer is kept, so the sink must outlive its binding.
void SetMessageSink(MessageSink* sink) { g_sink = sink ? sink : &g_silentSink; }
void SetProgressUi(ProgressUi* ui) { g_progress = ui ? ui : &g_silentProgress; }
MessageSink& Messages() { return *g_sink; }
ProgressUi& Progress() { return *g_progress; }
ArchiveEvents& BoundEvents() { return g_events; }

}  // namespace vamor
