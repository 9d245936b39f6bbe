/*
 * Keeps the module's shared state: the application object and the instance handle. The CWinApp
 * constructor registers its object there, so it must exist before AfxDllEntry handles process
 * attach, which gives it the handle and runs InitInstance.
 */
#include "platform/afx/afx_app.h"

#include "platform/afx/afx_wnd.h"

AfxModuleState& AfxGetModuleState() {
  static AfxModuleState state;
  return state;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
  AfxGetModuleState().app = this;
}

CWinApp::~CWinApp() {
  AfxModuleState& state = AfxGetModuleState();
  // Destroying an object that a later one has replaced leaves the later registration in place.
  if (state.app == this) state.app = nullptr;
}

CWinApp* AfxGetApp() { return AfxGetModuleState().app; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState().hInstance; }
HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState().hInstance; }

BOOL AfxDllEntry(HINSTANCE instance, DWORD reason) {
  AfxModuleState& state = AfxGetModuleState();
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      state.hInstance = instance;
      state.initialised = true;
      CWinApp* app = state.app;
      if (app) {
        app->m_hInstance = instance;
        if (!app->InitInstance()) {
          app->ExitInstance();
          state.initialised = false;
          state.hInstance = nullptr;
          return FALSE;
        }
      }
      return TRUE;
    }
    case DLL_PROCESS_DETACH:
      if (state.app) state.app->ExitInstance();
      // The thread that runs process detach gets no thread detach of its own, so its state is
      // freed here.
      AfxFreeThreadState();
      state.initialised = false;
      return TRUE;
    case DLL_THREAD_DETACH:
      AfxFreeThreadState();
      return TRUE;
    default:
      return TRUE;
  }
}
