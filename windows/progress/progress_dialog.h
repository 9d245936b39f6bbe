// CBackupProgressDlg: the modeless window of a backup or a restore (dialog
// 282): a status line, a blue bar and the percentage done. All its drawing
// happens when WM_PROGRESS_PERCENT arrives; the object deletes itself when
// its window is destroyed.
#pragma once

#include "windows/afx/afx.h"

namespace vamor {

class CBackupProgressDlg : public CDialog {
 public:
  explicit CBackupProgressDlg(CWnd* pParent = nullptr);
  ~CBackupProgressDlg() override;

  // The modeless window from template m_nID, owned by m_pParent (or the
  // thread's active window). TRUE when the window exists.
  BOOL Create();

  CWnd* m_pParent;
  UINT m_nID;
  CStatic m_ctlStatus;
  CStatic m_ctlBar;
  CStatic m_ctlPercent;
  CString m_strPercent;  // such as "37%"
  CString m_strBar;      // always empty
  CString m_strStatus;   // the status line, assigned by the caller

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void PostNcDestroy() override;

  // wParam: the percentage; lParam: unused.
  LRESULT OnProgressPercent(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

}  // namespace vamor
