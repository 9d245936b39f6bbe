/*
 * Keeps the one module state and drives the application object from the DLL's process notices. The
 * CWinApp constructor registers itself there, attach stores the instance handle before
 * InitInstance runs, and detach calls ExitInstance.
 */
#include "windows/afx/app.h"

AfxModuleState& AfxGetModuleState() {
  // Built on first use, so a CWinApp constructed during static initialisation finds it ready.
  static AfxModuleState state;
  return state;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { AfxGetModuleState().app = this; }

CWinApp::~CWinApp() {
  AfxModuleState& state = AfxGetModuleState();
  if (state.app == this) state.app = nullptr;
}

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState().hInstance; }

BOOL AfxDllEntry(HINSTANCE instance, DWORD reason) {
  AfxModuleState& state = AfxGetModuleState();
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      state.hInstance = instance;
      CWinApp* app = state.app;
      if (app) {
        app->m_hInstance = instance;
        if (!app->InitInstance()) {
          app->ExitInstance();
          state.hInstance = nullptr;
          // FALSE on process attach makes the system fail the load.
          return FALSE;
        }
      }
      return TRUE;
    }
    case DLL_PROCESS_DETACH:
      if (state.app) state.app->ExitInstance();
      return TRUE;
    default:
      return TRUE;
  }
}
