#include <pthread.h>
#include <signal.h>

#include "platform/threads.h"

namespace vamor::platform {

void KeepSignalsAway() {
  sigset_t set;
  sigfillset(&set);
  // A fault is delivered to the thread that caused it and must stay
  // deliverable there.
  static const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
  for (const int fault : kFaults) sigdelset(&set, fault);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace vamor::platform
