#include "windows/progress/progress_dialog.h"

#include <climits>

#include "windows/res/resource.h"

namespace vamor {
namespace {

// The right edge of a bar of percent per cent of a client area whose right
// edge is right: percent * right / 100, truncated toward zero, held within
// the range of a coordinate.
LONG ProgressBarRight(int percent, LONG right) {
  const long long edge = static_cast<long long>(percent) * right / 100;
  if (edge > LONG_MAX) return LONG_MAX;
  if (edge < LONG_MIN) return LONG_MIN;
  return static_cast<LONG>(edge);
}

}  // namespace

BEGIN_MESSAGE_MAP(CBackupProgressDlg, CDialog)
  ON_MESSAGE(WM_PROGRESS_PERCENT, OnProgressPercent)
END_MESSAGE_MAP()

CBackupProgressDlg::CBackupProgressDlg(CWnd* pParent)
    : CDialog(IDD_PROGRESS, pParent), m_pParent(pParent), m_nID(IDD_PROGRESS) {}

CBackupProgressDlg::~CBackupProgressDlg() = default;

BOOL CBackupProgressDlg::Create() { return CDialog::Create(m_nID, m_pParent); }

void CBackupProgressDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PROGRESS_STATUS, m_ctlStatus);
  DDX_Control(pDX, IDC_PROGRESS_BAR, m_ctlBar);
  DDX_Control(pDX, IDC_PROGRESS_PERCENT, m_ctlPercent);
  DDX_Text(pDX, IDC_PROGRESS_PERCENT, m_strPercent);
  DDX_Text(pDX, IDC_PROGRESS_BAR, m_strBar);
  DDX_Text(pDX, IDC_PROGRESS_STATUS, m_strStatus);
}

// The window has received its last message: the object goes with it.
void CBackupProgressDlg::PostNcDestroy() { delete this; }

LRESULT CBackupProgressDlg::OnProgressPercent(WPARAM wParam, LPARAM) {
  const int percent = static_cast<int>(wParam);
  m_strPercent.Format("%d%%", percent);
  UpdateData(FALSE);

  // Held until the handler returns: the dialog's pending erase happens and
  // its update region is validated. Nothing is drawn through it.
  CPaintDC dialogPaint(this);
  {
    CClientDC barDC(&m_ctlBar);
    CBrush blue(RGB(0, 0, 255));
    HGDIOBJ previous = barDC.SelectObject(&blue);
    RECT rect;
    m_ctlBar.GetClientRect(&rect);
    rect.right = ProgressBarRight(percent, rect.right);
    // A percentage below 0 gives an inverted rectangle, which is no bar
    // (GDI would fill its mirror image).
    if (rect.right > rect.left) barDC.FillRect(&rect, &blue);
    // The DC gives the brush back before it is released and the brush deleted.
    barDC.SelectObject(previous);
  }
  return 0;
}

}  // namespace vamor
