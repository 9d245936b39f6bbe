// vamor dos2win: converts a DOS-edition ledger backup set into its member
// files, as ZwDosToWin does, and optionally moves them into a folder.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dosconv/dos_member.h"
#include "dosconv/dos_to_win.h"
#include "fileio/files.h"
#include "fileio/paths.h"
#include "platform/cstring.h"
#include "platform/fs.h"
#include "tools/command.h"
#include "tools/core_messages.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

// Runs one conversion and reports it. The command line is parsed into a shared argument struct,
// and the registered callback hands that to the run function, which calls ZwDosToWin on the base
// path. The sign of the result steers the rest: negative is an error code turned into text, zero
// means no member was found, and a positive value is a bit mask of the members written to the
// temporary directory. Those members are then looked up there by name, moved when an output folder
// was given, and listed with their sizes.
struct Dos2WinArgs {
  std::string basePath;
  std::string outDir;  // empty: leave the members in the temporary directory
};

// Takes the negative results of ZwDosToWin. The strings are literals, so the caller may keep the
// pointer and must not free it.
const char* DescribeFailure(int code) {
  switch (code) {
    case -1: return "the base path is shorter than 10 bytes";
    case -2: return "volume 1 (BASEPATH.001) does not exist";
    case -3: return "volume 1 cannot be opened for reading";
    case -4: return "volume 1's head is cut short, or a member cannot be read in full";
    case -5: return "a file cannot be created in the temporary directory";
    case -6: return "a further volume is missing, or its prompt was cancelled";
    case -7: return "reading a volume failed before its end";
    default: return "unknown failure";
  }
}


// Gives -1 for a path that does not exist, which keeps it apart from an empty file's 0.
long long FileSize(const std::string& path) {
  const fileio::FileStatus st = fileio::StatusOf(path, true);
  return st.exists() ? static_cast<long long>(st.size) : -1;
}

// rename, or copy and remove when the folders lie on different file systems.
bool MoveFile(const std::string& from, const std::string& to, std::string* error) {
  const fileio::FileError moved = fileio::MoveOrCopy(from, to);
  // *error is set only on failure, so its content means nothing after a true return.
  if (!moved.failed()) return true;
  *error = moved.doing == "copy" ? "copy failed" : moved.reason();
  return false;
}

int RunDos2Win(const Dos2WinArgs& a) {
  std::string error;
  // The base path's bytes name the files as they stand.
  CoreEvents core("dos2win");
  const int result = ZwDosToWin({core}, a.basePath.c_str());
  if (result < 0) {
    // The file and the system's error the failure names, when it names one.
    std::string where;
    // The path and system error are added only when the core recorded a failure with a path; a
    // systemError of 0 leaves out the strerror text.
    if (core.failed() && core.failure().path[0] != '\0') {
      where = std::string(" ('") + core.failure().path + "'" +
              (core.failure().systemError != 0 ? std::string(": ") + std::strerror(core.failure().systemError) : "") +
              ")";
    }
    std::fprintf(stderr, "vamor dos2win: '%s.001': failed with code %d: %s%s%s\n", a.basePath.c_str(), result,
                 DescribeFailure(result), where.c_str(), core.Original().c_str());
    return kExitFailure;
  }
  if (result == 0) {
    std::fprintf(stderr,
                 "vamor dos2win: '%s.001' holds none of the month's member files (is it a DOS-edition backup "
                 "set whose base path ends in the year and month?); result: 0\n",
                 a.basePath.c_str());
    return kExitFailure;
  }

  char tempDir[100] = {};
  if (!platform::GetTempDir(tempDir, sizeof tempDir)) {
    std::fprintf(stderr, "vamor dos2win: the temporary directory cannot be found\n");
    return kExitFailure;
  }
  // --out is made only once there are members to move into it.
  if (const std::error_code e = fileio::MakeFolders(a.outDir)) {
    std::fprintf(stderr, "vamor dos2win: --out '%s' cannot be created: %s; the members are left in '%s'\n",
                 a.outDir.c_str(), e.message().c_str(), tempDir);
    return kExitFailure;
  }
  const CString base(a.basePath.c_str());
  // The last six characters are the year and month: for backup/LEDG199812, 17 characters long,
  // Mid(11, 4) gives 1998 and Right(2) gives 12. The subtraction needs a base path of at least six
  // characters; shorter ones have already ended the run with code -1.
  const auto members = dosconv::MakeDosMemberTable(base.Mid(base.GetLength() - 6, 4), base.Right(2));
  int status = kExitOk;
  for (const auto& member : members) {
    // A clear bit means this run did not write the member, so a file of that name in the temporary
    // directory is not touched.
    if (!(result & member.resultBit)) continue;
    const std::string name = member.outputName.c_str();
    // Joined without a separator, so tempDir has to end in one.
    std::string path = tempDir + name;
    // Measured before the move, since afterwards nothing is left under this path.
    const long long size = FileSize(path);
    if (!a.outDir.empty()) {
      const std::string target = fileio::JoinPath(a.outDir, name);
      if (!MoveFile(path, target, &error)) {
        std::fprintf(stderr, "vamor dos2win: cannot move %s to %s: %s\n", path.c_str(), target.c_str(), error.c_str());
        status = kExitFailure;
        // One failed move does not stop the others; the run goes on and ends with the failure
        // status.
        continue;
      }
      path = target;
    }
    std::printf("%-14s %10lld bytes  %s\n", name.c_str(), size, path.c_str());
  }
  std::printf("result: %d\n", result);
  return status;
}

}  // namespace

void AddDos2WinCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<Dos2WinArgs>();
  CLI::App* c = AddCommand(
      vamor, "dos2win",
      "Convert a DOS-edition backup set (BASEPATH.001, BASEPATH.002, ...; BASEPATH ends in the year and "
      "month, YYYYMM) into its member files in the temporary directory, as ZwDosToWin does, and print the "
      "members written and the result mask.",
      {"vamor dos2win backup/LEDG199812 --out ledger"});
  c->add_option("--out", a->outDir, "move the member files into the folder DIR (created when missing)")->option_text("DIR");
  AddArgument(c, "BASEPATH", &a->basePath, "the set's base path, without the .001");
  // The lambda holds its own shared_ptr, so the arguments that the options write into outlive this
  // function and are read only when the command runs.
  commands.push_back({c, [a] { return RunDos2Win(*a); }});
}

}  // namespace vamor::cli
