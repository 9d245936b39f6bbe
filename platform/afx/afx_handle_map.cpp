#include "platform/afx/afx_handle_map.h"

#include "platform/afx/afx_wnd.h"

namespace {

// A system TLS slot rather than thread_local: it is read from DllMain's
// thread-detach notice, when the run-time's own thread storage may be gone.
DWORD StateSlot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

void ForgetTemporaries(AfxThreadState& state) {
  // Temporary objects only wrap handles; they must not touch the windows.
  for (auto& entry : state.temporary) entry.second->m_hWnd = nullptr;
  state.temporary.clear();
}

}  // namespace

AfxThreadState& AfxGetThreadState() {
  auto* state = static_cast<AfxThreadState*>(TlsGetValue(StateSlot()));
  if (!state) {
    state = new AfxThreadState;
    TlsSetValue(StateSlot(), state);
  }
  return *state;
}

void AfxFreeThreadState() {
  auto* state = static_cast<AfxThreadState*>(TlsGetValue(StateSlot()));
  if (!state) return;
  TlsSetValue(StateSlot(), nullptr);
  ForgetTemporaries(*state);
  delete state;
}

AfxDispatchScope::AfxDispatchScope() { ++AfxGetThreadState().dispatchDepth; }

AfxDispatchScope::~AfxDispatchScope() {
  AfxThreadState& state = AfxGetThreadState();
  if (--state.dispatchDepth == 0 && !state.temporary.empty()) ForgetTemporaries(state);
}
