// The standard streams as the system has them: whether one is a console
// (a terminal) and how wide, and on Windows the console's own Unicode
// output under the UTF-8 text vamor prints, and its command line as UTF-8.
#pragma once

#include <string>

namespace vamor::platform {

// True when the descriptor (0, 1 or 2) is a console or terminal.
bool IsConsole(int fd);
// The columns of the console on fd; 0 when it reports none.
int ConsoleColumns(int fd);

// Windows: standard output and standard error become binary streams of
// UTF-8 bytes; one that is a console is shown through the console's
// Unicode API. POSIX: nothing to do.
void StartConsoleOutput();
// Everything printed so far reaches the console (before the process ends).
void FinishConsoleOutput();
// What the run prints from now on goes nowhere (an interrupt ends it, and
// says so itself): standard output and error are put to the null device
// once what was printed reached them. Windows only; POSIX: nothing to do.
void SilenceStandardStreams();
// A line written straight to standard error, bypassing the C streams (what
// an interrupt says). Callable from the interrupt handler.
void SayOnStandardError(const char* utf8);

#ifdef _WIN32
// Whether the user's interface language is Chinese (the DLL's boxes are
// shown beside the English lines then, as under a zh locale on POSIX).
bool ChineseInterface();

// A wide (UTF-16) string of the system as UTF-8, and back; a path as the
// wide API takes it (with \\?\ before one too long for the plain API).
std::string Utf8FromWide(const wchar_t* text, size_t size);
std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);
std::wstring WidePath(const std::string& utf8);
#endif

}  // namespace vamor::platform
