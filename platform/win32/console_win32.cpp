// The standard streams on Windows. vamor prints UTF-8 through the C
// streams; a stream that is a console gets a pipe in its place, and a
// thread takes the bytes from it and shows them with WriteConsoleW, so
// that every character reaches the console whatever its code page. A
// stream that is redirected gets the UTF-8 bytes as they are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace vamor::platform {

std::string Utf8FromWide(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), &out[0], n, nullptr, nullptr);
  return out;
}

std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// Paths of MAX_PATH characters or more are taken whole (GetFullPathNameW
// resolves "." and "..", which \\?\ turns off) with \\?\ or \\?\UNC\ before.
std::wstring WidePath(const std::string& utf8) {
  std::wstring path = WideFromUtf8(utf8);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
  if (got == 0 || got >= need) return path;
  full.resize(got);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

struct ConsoleStream {
  HANDLE console = nullptr;  // the console this stream shows on (null: not one)
  HANDLE reader = nullptr;   // the pipe's end the thread reads
  HANDLE thread = nullptr;
};
ConsoleStream g_streams[3];
HANDLE g_errors = nullptr;  // standard error as it was before SilenceStandardStreams

bool HandleIsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void ShowOnConsole(HANDLE console, const wchar_t* text, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD take = size > 8192 ? 8192 : static_cast<DWORD>(size);
    if (!WriteConsoleW(console, text, take, &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

// The bytes of a UTF-8 sequence that begins with lead (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

DWORD WINAPI Pump(void* argument) {
  ConsoleStream* stream = static_cast<ConsoleStream*>(argument);
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(stream->reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    // Up to the last whole sequence; a sequence cut by the read waits.
    size_t whole = pending.size();
    for (size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
      const unsigned char c = static_cast<unsigned char>(pending[pending.size() - back]);
      if ((c & 0xC0) == 0x80) continue;
      if (SequenceLength(c) > back) whole = pending.size() - back;
      break;
    }
    const std::wstring text = WideFromUtf8(pending.substr(0, whole));
    ShowOnConsole(stream->console, text.data(), text.size());
    pending.erase(0, whole);
  }
  const std::wstring rest = WideFromUtf8(pending);
  ShowOnConsole(stream->console, rest.data(), rest.size());
  return 0;
}

void Redirect(int fd, DWORD which) {
  ConsoleStream& stream = g_streams[fd];
  const HANDLE standard = GetStdHandle(which);
  if (!HandleIsConsole(standard)) return;
  // A handle of the stream's own: _dup2 below closes the one of fd.
  HANDLE console = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &console, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return;
  }
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!CreatePipe(&reader, &writer, nullptr, 0)) {
    CloseHandle(console);
    return;
  }
  const int writerFd = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY | _O_BINARY);
  if (writerFd < 0) {
    CloseHandle(console);
    CloseHandle(reader);
    CloseHandle(writer);
    return;
  }
  // The console keeps its escape sequences (the progress line's).
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode)) SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  stream.console = console;
  stream.reader = reader;
  stream.thread = CreateThread(nullptr, 0, Pump, &stream, 0, nullptr);
  if (!stream.thread) {
    stream.console = nullptr;
    _close(writerFd);
    CloseHandle(reader);
    CloseHandle(console);
    return;
  }
  _dup2(writerFd, fd);
  _close(writerFd);
}

}  // namespace

bool ChineseInterface() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

bool IsConsole(int fd) {
  if (fd >= 0 && fd < 3 && g_streams[fd].console) return true;
  return HandleIsConsole(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

int ConsoleColumns(int fd) {
  HANDLE handle = fd >= 0 && fd < 3 && g_streams[fd].console ? g_streams[fd].console
                                                              : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void StartConsoleOutput() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  Redirect(1, STD_OUTPUT_HANDLE);
  Redirect(2, STD_ERROR_HANDLE);
}

void FinishConsoleOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 1; fd < 3; ++fd) {
    ConsoleStream& stream = g_streams[fd];
    if (!stream.thread) continue;
    // The pipe's last writer closed: the thread shows the rest and ends.
    _close(fd);
    WaitForSingleObject(stream.thread, 2000);
    CloseHandle(stream.thread);
    stream.thread = nullptr;
  }
}

void SilenceStandardStreams() {
  FinishConsoleOutput();
  if (!g_streams[2].console) {
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &g_errors, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  const int nul = _wopen(L"NUL", _O_WRONLY | _O_BINARY);
  if (nul < 0) return;
  _dup2(nul, 1);
  _dup2(nul, 2);
  _close(nul);
}

void SayOnStandardError(const char* utf8) {
  ConsoleStream& stream = g_streams[2];
  if (stream.console) {
    const std::wstring text = WideFromUtf8(utf8);
    ShowOnConsole(stream.console, text.data(), text.size());
    return;
  }
  DWORD written = 0;
  WriteFile(g_errors ? g_errors : GetStdHandle(STD_ERROR_HANDLE), utf8, static_cast<DWORD>(std::strlen(utf8)), &written, nullptr);
}

}  // namespace vamor::platform
