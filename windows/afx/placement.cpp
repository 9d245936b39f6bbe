#include "windows/afx/placement.h"

namespace {

bool IsChild(HWND hWnd) { return (GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD) != 0; }

HWND NonChildAncestor(HWND hWnd) {
  while (hWnd && IsChild(hWnd)) hWnd = GetParent(hWnd);
  return hWnd;
}

// The end of the chain of parents and owners: the top-level window of the
// whole ownership tree (GetParent alone misses owners of overlapped windows).
HWND TopLevelOf(HWND hWnd) {
  HWND top = hWnd;
  for (HWND next = hWnd; next; next = IsChild(next) ? GetParent(next) : GetWindow(next, GW_OWNER)) top = next;
  return top;
}

RECT PrimaryWorkArea() {
  RECT area;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return area;
}

// The start of a span of the given length centred on [low, high), moved to
// stay inside [areaLow, areaHigh) (its start first when it does not fit).
LONG CentredStart(LONG low, LONG high, LONG length, LONG areaLow, LONG areaHigh) {
  LONG start = low + (high - low - length) / 2;
  if (start + length > areaHigh) start = areaHigh - length;
  if (start < areaLow) start = areaLow;
  return start;
}

void CenterWindow(HWND hWnd) {
  RECT window;
  GetWindowRect(hWnd, &window);
  const LONG width = window.right - window.left, height = window.bottom - window.top;
  const RECT area = PrimaryWorkArea();
  RECT around = area;
  HWND owner = GetWindow(hWnd, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  const LONG x = CentredStart(around.left, around.right, width, area.left, area.right);
  const LONG y = CentredStart(around.top, around.bottom, height, area.top, area.bottom);
  SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

HWND AfxGetModalOwner(HWND parent, HWND* topToDisable) {
  HWND owner = NonChildAncestor(parent ? parent : GetActiveWindow());
  HWND top = TopLevelOf(owner);
  if (!parent && top) owner = GetLastActivePopup(top);
  *topToDisable = (top && top != owner && IsWindowEnabled(top)) ? top : nullptr;
  return owner;
}

HWND AfxGetModelessOwner(HWND parent) { return parent ? parent : GetActiveWindow(); }

void AfxCenterOnOpen(HWND hWnd, const RECT& rectBeforeInit, DWORD styleBeforeInit) {
  if (styleBeforeInit & WS_VISIBLE) return;
  if (GetWindowLongA(hWnd, GWL_STYLE) & (WS_VISIBLE | WS_CHILD)) return;
  RECT now;
  GetWindowRect(hWnd, &now);
  if (now.left != rectBeforeInit.left || now.top != rectBeforeInit.top) return;
  HWND owner = GetWindow(hWnd, GW_OWNER);
  if (owner && IsWindowEnabled(owner)) return;
  CenterWindow(hWnd);
}
