/*
 * Offers the floppy or another folder: each button ends the dialog with its own code, and
 * XzmlDialog turns that code into a path and a result, 0 for any other ending.
 */
#include "dialogs/select_dir_dlg.h"

#include <shlobj.h>

#include "dialogs/dialogs.h"
#include "res/resource.h"

namespace vamor {

BEGIN_MESSAGE_MAP(CSelectDirDlg, CDialog)
  ON_BN_CLICKED(IDC_OTHER, OnOther)
END_MESSAGE_MAP()

CSelectDirDlg::CSelectDirDlg() : CDialog(IDD_SELECTDIR, nullptr) {}
CSelectDirDlg::~CSelectDirDlg() = default;

void CSelectDirDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

// The floppy button (IDOK), or Enter while it is the default: no data exchange.
void CSelectDirDlg::OnOK() {
  m_strPath = "A:\\";
  EndDialog(IDOK);
}

void CSelectDirDlg::OnOther() { EndDialog(IDC_OTHER); }

int XzmlDialog(HWND owner, char* path) {
  CSelectDirDlg dlg;
  switch (dlg.DoModal()) {
    case IDOK:
      lstrcpyA(path, dlg.m_strPath);
      return 1;
    case IDC_OTHER:
      // The browser starts at what path already holds; cancelling it leaves path alone and gives
      // 0.
      return FolderDialog(owner, "请选择目录", BIF_RETURNONLYFSDIRS, path);
    default:
      return 0;
  }
}

}  // namespace vamor
