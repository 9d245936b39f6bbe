#include "platform/ui.h"

namespace vamor {
namespace {

class SilentSink final : public MessageSink {
 public:
  int Show(const char*, const char*, unsigned style) override {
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

SilentSink g_silentSink;
SilentProgress g_silentProgress;
MessageSink* g_sink = &g_silentSink;
ProgressUi* g_progress = &g_silentProgress;

}  // namespace

void SetMessageSink(MessageSink* sink) { g_sink = sink ? sink : &g_silentSink; }
void SetProgressUi(ProgressUi* ui) { g_progress = ui ? ui : &g_silentProgress; }
MessageSink& Messages() { return *g_sink; }
ProgressUi& Progress() { return *g_progress; }

int ShowMessage(const char* text, const char* caption, unsigned style) {
  return g_sink->Show(text, caption, style);
}

}  // namespace vamor
