/*
 * Asks for a target directory: OnOK picks the floppy root, while OnOther ends the dialog with its
 * own code, on which XzmlDialog goes on to the folder browser.
 */
#include "windows/dialogs/select_dir_dialog.h"

#include <shlobj.h>

#include "windows/dialogs/dialogs.h"
#include "windows/res/resource.h"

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

int XzmlDialog(FolderBrowserState& state, HWND owner, char* path) {
  CSelectDirDlg dlg;
  switch (dlg.DoModal()) {
    case IDOK:
      lstrcpyA(path, dlg.m_strPath);
      return 1;
    case IDC_OTHER:
      // The text already in path becomes the browser's preselected folder.
      return FolderDialog(state, owner, "请选择目录", BIF_RETURNONLYFSDIRS, path);
    // Cancel and a dialog that could not be created (-1) both end here, with path untouched.
    default:
      return 0;
  }
}

}  // namespace vamor
