// The application object and the module state of our class-library layer:
// one CWinApp per module, and the module's instance handle, where dialog
// templates and icons are looked up.
#pragma once

#include <windows.h>

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }

  const char* m_pszAppName;
  HINSTANCE m_hInstance = nullptr;
};

// Module state: set by the DLL entry on process attach.
struct AfxModuleState {
  HINSTANCE hInstance = nullptr;  // where resources are found
  CWinApp* app = nullptr;         // the module's one application object
};

AfxModuleState& AfxGetModuleState();
HINSTANCE AfxGetResourceHandle();

// The class library's standard DLL entry, called from DllMain. The layer
// keeps nothing per thread, so thread notices need no work.
BOOL AfxDllEntry(HINSTANCE instance, DWORD reason);
