#include "windows/dialogs/calendar_dialog.h"

#include <commctrl.h>

#include "windows/dialogs/dialogs.h"
#include "windows/res/resource.h"

namespace vamor {

BEGIN_MESSAGE_MAP(CCalendarDlg, CDialog)
END_MESSAGE_MAP()

CCalendarDlg::CCalendarDlg()
    : CDialog(IDD_CALENDAR, nullptr),
      m_hIcon(LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_CALENDAR))) {}

// A resource icon from LoadIcon is shared and needs no release.
CCalendarDlg::~CCalendarDlg() = default;

void CCalendarDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CCalendarDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);  // the big icon only
  return TRUE;
}

int ShowCalendar(int, int) {
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_DATE_CLASSES};
  InitCommonControlsEx(&classes);
  CCalendarDlg dlg;
  return dlg.DoModal() == IDOK ? 1 : 0;
}

}  // namespace vamor
