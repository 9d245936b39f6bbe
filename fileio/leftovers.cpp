/*
 * Tells whether the run behind a tagged name still lives, and clears away what dead runs left in a
 * folder. ThisRun and RunAlive both take the start time from StartOf, so a tag made by one can be
 * checked by the other. SweepLeftovers first gathers the names of dead runs and then removes them,
 * handing folders to RemoveFolderOfFiles. Entries are reached through the open folder's
 * descriptor, not through a path built anew.
 */
#include "fileio/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vamor::fileio {
namespace {

// The start time of a process: field 22 of /proc/PID/stat, counted after
// the command name's closing parenthesis (the name may hold spaces and
// parentheses itself). 0 when it cannot be read.
unsigned long long StartOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* at = text.c_str() + close + 1;
  // Fields 3 to 21, then the start time.
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (field == 22) return std::strtoull(at, nullptr, 10);
    while (*at && *at != ' ') ++at;
  }
  return 0;
}

}  // namespace

bool RemoveFolderOfFiles(int dirFd, const std::string& name, std::string* why) {
  // With O_NOFOLLOW a link in the place of the folder makes the open fail instead of leading
  // elsewhere.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // From here on the stream owns fd, and closedir closes both; only when this fails must fd be
  // closed by hand.
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    *why = std::strerror(errno);
    return false;
  }
  std::vector<std::string> files;
  bool folderInside = false;
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st;
    // A link to a folder counts as a file here: the link itself is unlinked, its target left
    // alone.
    if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      folderInside = true;
      continue;
    }
    files.push_back(entry);
  }
  // Decided before the first unlink, so a folder with a subfolder keeps all its files.
  bool ok = !folderInside;
  if (ok) {
    for (const std::string& f : files) {
      // A file already gone is as good as removed. After another error the loop goes on, and *why
      // keeps the last one.
      if (unlinkat(fd, f.c_str(), 0) != 0 && errno != ENOENT) {
        *why = std::strerror(errno);
        ok = false;
      }
    }
  } else {
    *why = "it holds a folder";
  }
  closedir(d);
  if (ok && unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
    *why = std::strerror(errno);
    ok = false;
  }
  return ok;
}

RunId ThisRun() {
  RunId run;
  run.pid = static_cast<long>(getpid());
  run.start = StartOf(run.pid);
  return run;
}


bool RunAlive(const RunId& run) {
  if (run.pid <= 0) return false;
  // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means dead; a
  // refusal for lack of rights still proves a process.
  if (kill(static_cast<pid_t>(run.pid), 0) != 0 && errno == ESRCH) return false;
  const unsigned long long start = StartOf(run.pid);
  // A process that cannot be looked at is taken as alive: nothing of it is touched.
  return start == 0 || start == run.start;
}

Sweep SweepLeftovers(const std::string& dir, const std::set<std::string>& spare, SweepOf of) {
  Sweep sweep;
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened gives an empty sweep, the same as one without leftovers.
  if (fd < 0) return sweep;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return sweep;
  }
  // Gathered first, because removing entries while readdir runs leaves open what it still returns.
  std::vector<std::string> dead;
  while (const dirent* e = readdir(d)) {
    RunId owner;
    const std::string name = e->d_name;
    const bool named = of == SweepOf::kTemp ? OwnerOfTempName(name, &owner) : OwnerOfName(name, &owner);
    if (spare.count(name) || !named || RunAlive(owner)) continue;
    // The temporary folder is shared: another user's names are theirs.
    struct stat st;
    if (of == SweepOf::kTemp && (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid())) {
      continue;
    }
    if (sweep.owner == 0) sweep.owner = owner.pid;
    dead.push_back(name);
  }
  for (const std::string& name : dead) {
    struct stat st;
    // Gone since the listing: reported neither as removed nor as kept.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string why;
    // When unlinkat fails, the right side stores the error text; that text is not empty, so gone
    // becomes false.
    const bool gone = S_ISDIR(st.st_mode) ? RemoveFolderOfFiles(fd, name, &why)
                                          : (unlinkat(fd, name.c_str(), 0) == 0 || (why = std::strerror(errno)).empty());
    if (gone) {
      sweep.removed.push_back(name);
    } else {
      sweep.kept.push_back(name + " (" + why + ")");
    }
  }
  closedir(d);
  return sweep;
}

void TestKillPoint(const char* step) {
  const char* at = std::getenv("VAMOR_TEST_KILL_AT");
  // SIGKILL cannot be caught, so no destructor or handler tidies up first.
  if (at && std::strcmp(at, step) == 0) raise(SIGKILL);
}

void TestKillPoint(const char* step, size_t count) {
  const char* at = std::getenv("VAMOR_TEST_KILL_AT");
  if (!at) return;
  const std::string named = std::string(step) + ":" + std::to_string(count);
  if (named == at) raise(SIGKILL);
}

}  // namespace vamor::fileio
