// CSelectDirDlg: the floppy-or-other chooser of XzmlDialog (dialog 1003).
#pragma once

#include "windows/afx/afx.h"

namespace vamor {

class CSelectDirDlg : public CDialog {
 public:
  CSelectDirDlg();
  ~CSelectDirDlg() override;

  CString m_strPath;  // "A:\" once the floppy button has been pressed

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnOther();

  DECLARE_MESSAGE_MAP()
};

}  // namespace vamor
