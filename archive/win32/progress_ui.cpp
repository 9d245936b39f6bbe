// ProgressUi on CBackupProgressDlg: a heap object per backup or restore,
// created and labelled by Open, fed by Percent, destroyed by Close. The
// object deletes itself with its window; it is never touched afterwards.
#include "archive/win32/progress_ui.h"

#include "archive/win32/BackupProgressDlg.h"
#include "res/resource.h"

namespace vamor {
namespace {

class Win32Progress final : public ProgressUi {
 public:
  void Open(const char* label) override {
    Close();  // a window left over from an earlier run is not leaked
    auto* dlg = new CBackupProgressDlg(nullptr);
    if (!dlg->Create()) {
      // The window never existed, so no PostNcDestroy will delete the object.
      delete dlg;
      return;
    }
    m_dlg = dlg;
    m_hWnd = dlg->m_hWnd;
    dlg->m_strStatus = label;
    if (dlg->m_ctlStatus.m_hWnd) dlg->m_ctlStatus.InvalidateRect(nullptr, TRUE);
  }

  void Percent(int percent) override {
    if (CBackupProgressDlg* dlg = Live()) dlg->SendMessage(WM_PROGRESS_PERCENT, static_cast<WPARAM>(percent), 0);
  }

  void Close() override {
    CBackupProgressDlg* dlg = Live();
    m_dlg = nullptr;
    m_hWnd = nullptr;
    if (dlg) dlg->DestroyWindow();  // deletes the object
  }

 private:
  // The object while its window exists: once the window has gone, however it
  // went, the object has deleted itself and is no longer bound to the handle.
  CBackupProgressDlg* Live() const {
    if (!m_dlg || !m_hWnd || CWnd::FromHandlePermanent(m_hWnd) != m_dlg) return nullptr;
    return m_dlg;
  }

  CBackupProgressDlg* m_dlg = nullptr;
  HWND m_hWnd = nullptr;
};

Win32Progress g_progress;

}  // namespace

ProgressUi* Win32ProgressUi() { return &g_progress; }

}  // namespace vamor
