// Runs and their leftovers on Windows: a run is its process id and the
// process's creation time (100 ns ticks since 1601, GetProcessTimes), alive
// while OpenProcess finds it still running with that creation time; the
// sweep of a folder over the wide API, never following a reparse point.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {
namespace {

using platform::WidePath;

// The creation time of the process h; 0 when it cannot be had.
unsigned long long StartOf(HANDLE h) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(h, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::string WhyNot(DWORD error) { return CodeOf(error).message(); }

// The folder path's files removed, then the folder; false (with why) when
// it holds a folder or anything cannot be removed.
bool RemoveFolderOfFilesAt(const std::string& path, std::string* why) {
  std::vector<std::string> names;
  if (const FileError listed = ListNames(path, &names); listed.failed()) {
    *why = listed.reason();
    return false;
  }
  for (const std::string& name : names) {
    if (StatusOf(JoinPath(path, name), false).directory()) {
      *why = "it holds a folder";
      return false;
    }
  }
  for (const std::string& name : names) {
    const std::wstring wide = WidePath(JoinPath(path, name));
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      *why = WhyNot(GetLastError());
      return false;
    }
  }
  if (!RemoveDirectoryW(WidePath(path).c_str())) {
    *why = WhyNot(GetLastError());
    return false;
  }
  return true;
}

}  // namespace

// For the journal's folders (journal_win32.cpp), which Windows holds by path.
bool RemoveFolderOfFilesIn(const std::string& dir, const std::string& name, std::string* why) {
  return RemoveFolderOfFilesAt(JoinPath(dir, name), why);
}

RunId ThisRun() {
  RunId run;
  run.pid = static_cast<long>(GetCurrentProcessId());
  run.start = StartOf(GetCurrentProcess());
  return run;
}

bool RunAlive(const RunId& run) {
  if (run.pid <= 0) return false;
  const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(run.pid));
  if (!h) {
    // No such process; one that cannot be looked at is taken as alive:
    // nothing of it is touched.
    return GetLastError() != ERROR_INVALID_PARAMETER;
  }
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  const unsigned long long start = StartOf(h);
  CloseHandle(h);
  if (!running) return false;
  return start == 0 || start == run.start;
}

Sweep SweepLeftovers(const std::string& dir, const std::set<std::string>& spare, SweepOf of) {
  Sweep sweep;
  const std::string place = dir.empty() ? "." : dir;
  std::vector<std::string> names;
  if (ListNames(place, &names).failed()) return sweep;
  std::vector<std::string> dead;
  for (const std::string& name : names) {
    RunId owner;
    // The temporary folder is the user's own on Windows.
    const bool named = of == SweepOf::kTemp ? OwnerOfTempName(name, &owner) : OwnerOfName(name, &owner);
    if (spare.count(name) || !named || RunAlive(owner)) continue;
    if (sweep.owner == 0) sweep.owner = owner.pid;
    dead.push_back(name);
  }
  for (const std::string& name : dead) {
    const std::string path = JoinPath(place, name);
    const FileStatus st = StatusOf(path, false);
    if (!st.exists()) continue;
    std::string why;
    bool gone;
    if (st.directory()) {
      gone = RemoveFolderOfFilesAt(path, &why);
    } else {
      const std::wstring wide = WidePath(path);
      gone = DeleteFileW(wide.c_str()) != 0;
      if (!gone) why = WhyNot(GetLastError());
    }
    if (gone) {
      sweep.removed.push_back(name);
    } else {
      sweep.kept.push_back(name + " (" + why + ")");
    }
  }
  return sweep;
}

// The tests' kill: the process ends at once, as SIGKILL ends it on POSIX.
void TestKillPoint(const char* step) {
  const char* at = std::getenv("VAMOR_TEST_KILL_AT");
  if (at && std::strcmp(at, step) == 0) TerminateProcess(GetCurrentProcess(), 137);
}

void TestKillPoint(const char* step, size_t count) {
  const char* at = std::getenv("VAMOR_TEST_KILL_AT");
  if (!at) return;
  const std::string named = std::string(step) + ":" + std::to_string(count);
  if (named == at) TerminateProcess(GetCurrentProcess(), 137);
}

}  // namespace vamor::fileio
