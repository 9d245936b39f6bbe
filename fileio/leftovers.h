// Which run of vamor made a hidden name, and what dead runs left behind.
// Every staging folder, temporary file and intent record a run makes
// carries its owner's tag, "PID-START" (the process id and the start time
// the kernel gives it, in clock ticks since boot), so that a later run can
// tell the leftovers of a dead run from the names of one still working.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vamor::fileio {

struct RunId {
  long pid = 0;
  unsigned long long start = 0;
};

// This process.
RunId ThisRun();
// "PID-START".
std::string TagOf(const RunId& run);
// The process pid is alive and started at start (a pid used again by
// another process is not the run that made the name).
bool RunAlive(const RunId& run);

// The owner of a hidden name a run of vamor made (".vamor-KIND-TAG-XXXXXX",
// ".NAME.vamor-TAG-XXXXXX"); false for any other name.
bool OwnerOfName(const std::string& name, RunId* owner);

// The owner of a name a run of vamor made in the temporary folder
// ("vamor-KIND-TAG-XXXXXX", KIND lower-case letters); false for any other
// name.
bool OwnerOfTempName(const std::string& name, RunId* owner);

// Removes the folder name of the folder dirFd and its files, never
// following a link; false (with why) when it holds a folder or a file
// cannot be removed.
bool RemoveFolderOfFiles(int dirFd, const std::string& name, std::string* why);

// What a sweep of one folder found and did.
struct Sweep {
  std::vector<std::string> removed;  // the names removed
  std::vector<std::string> kept;     // names of dead runs that could not be removed (with why)
  long owner = 0;                    // the pid of the first dead run found
};
// Removes, from the folder dir, the staging folders (files only; one with a
// subfolder is kept and named) and temporary files of dead runs, except the
// names in spare (those an intent record still needs). Never follows a
// link, never leaves dir. In the temporary folder (kTemp) only the names
// OwnerOfTempName knows are looked at, and only those of this user.
enum class SweepOf { kPlace, kTemp };
Sweep SweepLeftovers(const std::string& dir, const std::set<std::string>& spare, SweepOf of = SweepOf::kPlace);

// A test hook, for the tests that kill a run at a named step: when the
// environment variable VAMOR_TEST_KILL_AT names step, the run stops itself
// there with SIGKILL. Steps that come in a count are "NAME:N" (the Nth).
// One getenv per call; nothing else when the variable is unset.
void TestKillPoint(const char* step);
void TestKillPoint(const char* step, size_t count);

}  // namespace vamor::fileio
