// Runs a program on this console and, once a folder holds an entry (the
// run has begun writing), sends it a console event as a person would:
//   console_event EVENT FOLDER PROGRAM [ARGUMENTS...]
// EVENT is
//   c      Ctrl+C: CTRL_C_EVENT to every process of the console (this one
//          ignores it), as the key does;
//   break  Ctrl+Break: CTRL_BREAK_EVENT the same way; without a console
//          (GenerateConsoleCtrlEvent fails) a line says so and the event
//          goes as the console itself delivers it (below);
//   close  the console window closed: Windows delivers CTRL_CLOSE_EVENT by
//          starting a thread of the process at kernel32's CtrlRoutine with
//          the event; GenerateConsoleCtrlEvent cannot send it, and under
//          Wine a console without a window cannot be closed, so this
//          program starts that thread itself (CreateRemoteThread).
// The program shares this one's process group: Wine 8 refuses
// GenerateConsoleCtrlEvent for a group of its own (ERROR_INVALID_HANDLE)
// and runs no handler of a process started with CREATE_NEW_PROCESS_GROUP
// when its CtrlRoutine is started. Ctrl+C needs a console (under Wine: a
// terminal). The status is the
// program's; 125 when it could not be run, the folder stayed empty for a
// minute or the event could not be sent.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

bool HoldsEntry(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0;
  } while (!found && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

BOOL WINAPI Ignore(DWORD) { return TRUE; }

// The event as the console delivers it: a thread of the process started
// at kernel32's CtrlRoutine (at the same address in every process of one
// bitness), which runs the process's handlers.
bool ByCtrlRoutine(HANDLE process, DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (!routine) return false;
  const HANDLE thread =
      CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: console_event c|break|close FOLDER PROGRAM [ARGUMENTS...]\n");
  return 125;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4) return Usage();
  const std::wstring event = argv[1];
  if (event != L"c" && event != L"break" && event != L"close") return Usage();
  std::wstring line;
  for (int i = 3; i < argc; ++i) line += (i > 3 ? L" " : L"") + Quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "console_event: cannot start the program: error %lu\n", GetLastError());
    return 125;
  }
  // Not inherited: the program keeps its own answer to Ctrl+C.
  SetConsoleCtrlHandler(Ignore, TRUE);

  bool begun = false;
  for (int i = 0; i < 600 && !begun; ++i) {
    if (WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) break;
    begun = HoldsEntry(argv[2]);
  }
  if (!begun) {
    std::fprintf(stderr, "console_event: the program ended or wrote nothing into the folder\n");
    TerminateProcess(child.hProcess, 125);
    WaitForSingleObject(child.hProcess, INFINITE);
    return 125;
  }
  Sleep(1000);
  bool sent = false;
  if (event == L"c") {
    sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  } else if (event == L"break") {
    sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != 0;
    if (!sent) {
      std::fprintf(stderr, "console_event: Ctrl+Break not sent to the console (error %lu): through CtrlRoutine\n",
                   GetLastError());
      sent = ByCtrlRoutine(child.hProcess, CTRL_BREAK_EVENT);
    }
  } else {
    sent = ByCtrlRoutine(child.hProcess, CTRL_CLOSE_EVENT);
  }
  if (!sent) {
    std::fprintf(stderr, "console_event: the event was not sent: error %lu\n", GetLastError());
    TerminateProcess(child.hProcess, 125);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(child.hProcess, &status);
  return sent ? static_cast<int>(status) : 125;
}
