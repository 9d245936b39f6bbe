/*
 * Sends messages and progress to the handlers a host has set, or to one shared terminal object
 * while it has none. The setters fill two file-wide adapters, whose handler pointers also serve as
 * the switch that HostMessageSink and HostProgressUi test on each call.
 */
#include "lib/host_ui.h"

#include "msgbox/box_events.h"
#include "platform/ui.h"
#include "terminal/terminal_ui.h"

namespace vamor::lib {
namespace {

// Show calls the handler without a null test, which holds because HostMessageSink hands this
// object out only while a handler is set.
class HostMessages final : public MessageSink {
 public:
  int Show(const char* text, const char* caption, unsigned style) override {
    return m_handler(m_context, text, caption, style);
  }
  VamorMessageHandler m_handler = nullptr;
  void* m_context = nullptr;
};

class HostProgress final : public ProgressUi {
 public:
  void Open(const char* label) override { m_handler(m_context, VAMOR_PROGRESS_OPEN, 0, label); }
  void Percent(int percent) override { m_handler(m_context, VAMOR_PROGRESS_PERCENT, percent, nullptr); }
  void Close() override { m_handler(m_context, VAMOR_PROGRESS_CLOSE, 0, nullptr); }
  VamorProgressHandler m_handler = nullptr;
  void* m_context = nullptr;
};

HostMessages g_hostMessages;
HostProgress g_hostProgress;

// The terminal's messages and bar, made on first use.
cli::TerminalUi& Terminal() {
  static cli::TerminalUi terminal(cli::PresetAnswer::kNone);
  return terminal;
}

}  // namespace

void SetHostMessages(VamorMessageHandler handler, void* context) {
  // A null handler switches messages back to the terminal from the next lookup on.
  g_hostMessages.m_handler = handler;
  g_hostMessages.m_context = context;
}

void SetHostProgress(VamorProgressHandler handler, void* context) {
  g_hostProgress.m_handler = handler;
  g_hostProgress.m_context = context;
}

MessageSink& HostMessageSink() {
  if (g_hostMessages.m_handler) return g_hostMessages;
  return Terminal();
}

ProgressUi& HostProgressUi() {
  if (g_hostProgress.m_handler) return g_hostProgress;
  return Terminal();
}

ArchiveEvents& HostEvents() {
  // The events as the DLL's boxes, shown by whichever sink is chosen when
  // each comes.
  class ChosenSink final : public MessageSink {
   public:
    int Show(const char* text, const char* caption, unsigned style) override {
      return HostMessageSink().Show(text, caption, style);
    }
  };
  // The order matters: events is built on chosen, and statics are destroyed in reverse, so chosen
  // outlives it.
  static ChosenSink chosen;
  static MessageBoxEvents events(chosen);
  return events;
}

}  // namespace vamor::lib
