// The two things the core shows to a person: message boxes and the progress
// window. The DLL binds them to MessageBoxA and CBackupProgressDlg, vamor to
// the terminal, the tests to a scripted answerer.
#pragma once

#include <cstdint>

namespace vamor {

// Styles and answers carry the Windows API's values, so the DLL passes them on
// unchanged.
enum MessageStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconInformation = 0x40,
  kMbTaskModal = 0x2000,
};

enum MessageAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdYes = 6,
  kIdNo = 7,
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows text under caption with style (button set | icon | task-modal),
  // blocks until answered and returns the button pressed.
  virtual int Show(const char* text, const char* caption, unsigned style) = 0;
};

// What a progress display may show beside the percentage.
struct ProgressFigures {
  uint64_t bytesDone = 0;   // source bytes read (backup) or bytes expanded (restore)
  int64_t bytesTotal = 0;   // the stream's size; 0 or less: not known yet
  int volume = 0;           // the volume being written or read; 0: none yet
  bool lastVolume = false;  // the volume being read is known to be the set's last
};

class ProgressUi {
 public:
  virtual ~ProgressUi() = default;
  // The figures behind the percentage that follows; called just before each
  // Percent. The window of the DLL shows only the percentage.
  virtual void Figures(const ProgressFigures& figures) { (void)figures; }
  // Creates the window and shows label in its status line.
  virtual void Open(const char* label) = 0;
  // Shows a percentage; handled before the call returns.
  virtual void Percent(int percent) = 0;
  // Destroys the window.
  virtual void Close() = 0;
};

// Process-wide bindings. A null pointer restores the default, which shows
// nothing and answers every question negatively (No, Cancel; OK for a notice).
void SetMessageSink(MessageSink* sink);
void SetProgressUi(ProgressUi* ui);
MessageSink& Messages();
ProgressUi& Progress();

// Shorthand used by the core: Messages().Show(...).
int ShowMessage(const char* text, const char* caption, unsigned style);

}  // namespace vamor
