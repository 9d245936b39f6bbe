#include "windows/frame/ui_bindings.h"

#include <windows.h>

#include "msgbox/box_events.h"
#include "platform/ui.h"
#include "windows/progress/progress_dialog.h"
#include "windows/res/resource.h"

namespace vamor {
namespace {

// Every box has no owner and is task-modal.
class MessageBoxSink final : public MessageSink {
 public:
  int Show(const char* text, const char* caption, unsigned style) override {
    return MessageBoxA(nullptr, text, caption, style | MB_TASKMODAL);
  }
};

// A CBackupProgressDlg on the heap per backup or restore, made and labelled
// by Open, fed by Percent, destroyed by Close. The object deletes itself with
// its window and is never touched afterwards.
class ProgressWindowUi final : public ProgressUi {
 public:
  void Open(const char* label) override {
    Close();  // a window left over from an earlier run is not leaked
    auto* dialog = new CBackupProgressDlg(nullptr);
    if (!dialog->Create()) {
      // The window never existed, so no PostNcDestroy will delete the object.
      delete dialog;
      return;
    }
    dialog_ = dialog;
    window_ = dialog->m_hWnd;
    dialog->m_strStatus = label;
    if (dialog->m_ctlStatus.m_hWnd) dialog->m_ctlStatus.InvalidateRect(nullptr, TRUE);
  }

  void Percent(int percent) override {
    if (CBackupProgressDlg* dialog = Live()) {
      dialog->SendMessage(WM_PROGRESS_PERCENT, static_cast<WPARAM>(percent), 0);
    }
  }

  void Close() override {
    CBackupProgressDlg* dialog = Live();
    dialog_ = nullptr;
    window_ = nullptr;
    if (dialog) dialog->DestroyWindow();  // deletes the object
  }

 private:
  // The object while its window exists: once the window has gone, however it
  // went, the object has deleted itself and the handle no longer leads to it.
  CBackupProgressDlg* Live() const {
    if (!dialog_ || CDialog::FromHandle(window_) != dialog_) return nullptr;
    return dialog_;
  }

  CBackupProgressDlg* dialog_ = nullptr;
  HWND window_ = nullptr;
};

MessageBoxSink messageBoxes;
MessageBoxEvents boxEvents(messageBoxes);
ProgressWindowUi progressWindow;

}  // namespace

ArchiveEvents& Win32Events() { return boxEvents; }
ProgressUi& Win32Progress() { return progressWindow; }

}  // namespace vamor
