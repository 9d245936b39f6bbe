// Who owns a dialog that was given no parent, and where it opens.
#pragma once

#include <windows.h>

// The owner of a modal dialog. With an explicit parent: the parent, or its
// nearest ancestor that is not a child window. Without one: the last active
// pop-up of the top-level window of the thread's active window, or null when
// the thread has no active window. *topToDisable receives the top-level window
// of that chain when it differs from the owner and is enabled (the dialog
// manager disables only the owner itself), else null.
HWND AfxGetModalOwner(HWND parent, HWND* topToDisable);

// The owner of a modeless dialog: the parent, or the thread's active window.
HWND AfxGetModelessOwner(HWND parent);

// Called after the dialog's own initialisation: centres a dialog that was
// hidden at creation, is still hidden, did not move during initialisation and
// has no enabled owner. It goes over its owner when that is visible and not
// minimised, else in the primary monitor's work area, and is kept inside the
// work area.
void AfxCenterOnOpen(HWND hWnd, const RECT& rectBeforeInit, DWORD styleBeforeInit);
