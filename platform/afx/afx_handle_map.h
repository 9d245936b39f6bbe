// Per-thread maps from window handles to the objects bound to them.
#pragma once

#include <windows.h>

#include <memory>
#include <unordered_map>

class CWnd;

struct AfxThreadState {
  std::unordered_map<HWND, CWnd*> permanent;               // bound by Attach
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;  // made by FromHandle
  int dispatchDepth = 0;
};

// The calling thread's state, made on first use.
AfxThreadState& AfxGetThreadState();
