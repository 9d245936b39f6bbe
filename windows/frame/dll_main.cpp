#include <windows.h>

#include "windows/afx/app.h"

// Static objects are constructed before this runs and destroyed after the
// process-detach notice has been handled.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  return AfxDllEntry(instance, reason);
}
