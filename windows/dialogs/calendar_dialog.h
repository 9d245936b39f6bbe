// CCalendarDlg: the month calendar of ShowCalendar (dialog 1012).
#pragma once

#include "windows/afx/afx.h"

namespace vamor {

class CCalendarDlg : public CDialog {
 public:
  CCalendarDlg();
  ~CCalendarDlg() override;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  HICON m_hIcon;  // the desk calendar at standard size, from this module

  DECLARE_MESSAGE_MAP()
};

}  // namespace vamor
