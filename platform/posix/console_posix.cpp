/*
 * Answers terminal queries through isatty and the TIOCGWINSZ ioctl, and writes urgent messages
 * directly to the descriptor.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

namespace vamor::platform {

bool IsConsole(int fd) { return isatty(fd) == 1; }

int ConsoleColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void StartConsoleOutput() {}
void FinishConsoleOutput() {}
void SilenceStandardStreams() {}

void SayOnStandardError(const char* utf8) {
  // write is async-signal-safe, unlike the stdio functions, so a signal handler may use it.
  ssize_t ignored = write(STDERR_FILENO, utf8, std::strlen(utf8));
  (void)ignored;
}

}  // namespace vamor::platform
