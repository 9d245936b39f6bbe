#include "windows/frame/pub_app.h"

#ifdef VAMOR_LIFECYCLE_PROBE
// Test build only: construction and destruction leave a trace in the process
// environment, "C" and "D", so that a host can count them.
static void NoteLifecycle(char event) {
  char trace[64] = {};
  GetEnvironmentVariableA("VAMOR_APP_EVENTS", trace, sizeof trace - 2);
  size_t n = lstrlenA(trace);
  trace[n] = event;
  trace[n + 1] = '\0';
  SetEnvironmentVariableA("VAMOR_APP_EVENTS", trace);
}
#else
static void NoteLifecycle(char) {}
#endif

CPubApp::CPubApp() : CWinApp(nullptr) { NoteLifecycle('C'); }
CPubApp::~CPubApp() { NoteLifecycle('D'); }

// The one instance, constructed by the run-time library before DllMain runs.
CPubApp theApp;
