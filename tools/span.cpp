/*
 * Carries an archive set over removable disks that take turns at one mount point. WriteSpan puts
 * one volume on a disk, after removing the set's old files there, beside a label that ties the
 * disk to its run. ReadFromSpan settles the mount point and the name, has SpanStaging::Gather copy
 * the disks into a scratch folder until one is marked last, and hands back the path of that copy.
 * Both disk loops work alike: a disk that will not do leaves its reason in why and is asked for
 * again, and a false from DiskDrive::Ask ends the run.
 */
#include "tools/span.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

#include "archive/volume_format.h"
#include "fileio/files.h"
#include "fileio/paths.h"
#include "platform/fs.h"
#include "manifest/manifest_check.h"
#include "tools/manifest_cli.h"

namespace vamor::cli {
namespace {

// The whole first line of a label. A label file that starts otherwise is reported as damaged
// (ReadLabel gives -1), not as absent, so a change here makes disks already written unreadable.
constexpr const char* kLabelMagic = "vamor disk 1";
constexpr size_t kLabelLimit = 64 * 1024;
// What a label takes on a disk at most, for the room a disk must have.
constexpr int64_t kLabelRoom = 4096;

// The casts matter: std::tolower is undefined for negative values other than EOF, and a plain char
// can be negative for bytes above 0x7f in a name.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Digits only, so a sign or a space is refused, and at most 12 of them, so std::stoll can neither
// throw nor overflow. *value is set even when the limit then makes the result false.
bool ParseCount(const std::string& text, int64_t limit, int64_t* value) {
  if (!AllDigits(text) || text.size() > 12) return false;
  *value = std::stoll(text);
  return *value <= limit;
}

// A random identity of this run, written into every label it writes.
std::string NewRunIdentity() {
  std::random_device device;
  // The clock and the process id are mixed in because the standard lets random_device repeat its
  // sequence; identities that repeat would make disks of two backups look like one set.
  std::mt19937_64 mix((static_cast<uint64_t>(device()) << 32) ^ device() ^
                      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<uint64_t>(getpid()));
  // Two halves of 16 hex digits and the closing NUL make 33. Either mix() call may be evaluated
  // first, which only swaps the halves.
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(mix()),
                static_cast<unsigned long long>(mix()));
  return text;
}

// A name that reaches out of the folder it is in: a separator (on Windows
// also the backslash and the drive's colon).
bool HasSeparator(const std::string& name) {
#ifdef _WIN32
  return name.find_first_of("/\\:") != std::string::npos;
#else
  return name.find('/') != std::string::npos;
#endif
}

// Why a disk is asked for again when the drive holds none.
std::string NoDiskWords(const std::string& mount) {
#ifdef _WIN32
  return "there is no disk in " + mount;
#else
  return "nothing is mounted at " + mount;
#endif
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The label on the disk now: 0 none, 1 read, -1 there but not readable.
int ReadLabel(const std::string& mount, const std::string& name, DiskLabel* label) {
  const std::string path = DiskLabelPath(mount, name);
  if (!fileio::StatusOf(path, false).exists()) return 0;
  std::string text;
  // The label's set line must equal the name in its file name, case included, or the label counts
  // as unreadable. In that case *label is already overwritten, so callers use it only after a 1.
  if (fileio::ReadSmallFile(path, kLabelLimit, &text).failed() || !ParseDiskLabel(text, label) || label->set != name) {
    return -1;
  }
  return 1;
}

// The set's files at the disk's root (entries IsSetFileOnDisk takes).
std::vector<std::string> SetFilesOnDisk(const std::string& mount, const std::string& name) {
  std::vector<std::string> entries;
  std::vector<std::string> own;
  if (fileio::ListNames(mount, &entries).failed()) return own;
  for (const std::string& e : entries) {
    if (IsSetFileOnDisk(e, name) && fileio::StatusOf(fileio::JoinPath(mount, e), false).regular()) own.push_back(e);
  }
  return own;
}

// The name of volume n (from 1) of the set name: NAME.VXC, then NAME.001...
std::string VolumeName(const std::string& name, int n) {
  char digits[16];
  // Three digits are the least width: volume 2 is NAME.001 and volume 12 is NAME.011.
  std::snprintf(digits, sizeof digits, "%03d", n - 1);
  return name + (n == 1 ? ".VXC" : std::string(".") + digits);
}

// Disk n of a set written without labels, one volume a disk, as the DLL
// writes a set onto floppies: its volume (any case) with a header that
// says it is volume n, copied into the folder to. label is made to say what
// the disk held (its volume, and whether the header says it is the last);
// header is the volume's. False with why when the disk is not that.
bool ReadPlainDisk(const std::string& mount, const std::string& name, int n, const std::string& to, DiskLabel* label,
                   VolumeHeader* header, std::string* why) {
  std::vector<std::string> entries;
  if (const fileio::FileError listed = fileio::ListNames(mount, &entries); listed.failed()) {
    *why = "cannot " + listed.doing + " '" + listed.path + "': " + listed.reason();
    return false;
  }
  const std::string want = VolumeName(name, n);
  std::string found;
  for (const std::string& e : entries) {
    // The caller comes here only when the disk has no label, so a matching name with a leading dot
    // is a writer's scratch file. The loop runs to the end even after the volume is found, so that
    // such a file refuses the disk wherever it is listed.
    if (IsSetFileOnDisk(e, name) && e[0] == '.') {
      *why = "the disk in " + mount + " holds '" + e + "', half written by a backup onto it that stopped before it " +
             "was finished: the set '" + name + "' on these disks is incomplete";
      return false;
    }
    if (EqualNoCase(e, want)) found = e;
  }
  if (found.empty()) {
    *why = SetFilesOnDisk(mount, name).empty()
               ? "the disk in " + mount + " holds nothing of the set '" + name + "'"
               : "the disk in " + mount + " holds files of '" + name + "' but neither a label nor its volume " + want +
                     ": a backup onto it stopped before it was finished (the set on these disks is incomplete), or "
                     "it is another disk of the set";
    return false;
  }
  const std::string from = fileio::JoinPath(mount, found);
  {
    // The inner block closes the volume before it is copied below. A unique_ptr does not call its
    // deleter on null, so a failed open never reaches fclose.
    const std::unique_ptr<FILE, int (*)(FILE*)> volume(platform::OpenRead(from.c_str()), &std::fclose);
    if (!volume || !ReadVolumeHeader(volume.get(), header)) {
      *why = "the volume '" + from + "' on the disk in " + mount + " has no header that can be read";
      return false;
    }
  }
  // The file's name is not enough, since a renamed volume would have come this far; the number in
  // the header decides, counted from 1 like n.
  if (header->VolumeNumber != n) {
    *why = "the disk in " + mount + " holds volume " + std::to_string(header->VolumeNumber) + " of the set '" + name +
           "' (its header says so), not volume " + std::to_string(n);
    return false;
  }
  // The copy takes the spelling of want, whatever case the disk uses, so the staged volumes all
  // follow the one pattern that SpanStaging's base is built on.
  const std::string copy = fileio::JoinPath(to, want);
  if (const fileio::FileError copied = fileio::CopyFile(from, copy); copied.failed()) {
    *why = "disk " + std::to_string(n) + " in " + mount + " cannot be read whole: cannot " + copied.doing + " '" +
           copied.path + "': " + copied.reason();
    return false;
  }
  // The label's run and volumes are not set here: a volume's header gives neither. Gather makes up
  // for both on this road, counting the disks for the volumes and comparing TotalSize where it
  // would compare runs.
  label->set = name;
  label->disk = n;
  label->last = header->MoreVolumes == 0;
  label->files = {{want, fileio::StatusOf(copy, true).size}};
  return true;
}

// One disk to write: the files that go onto it.
struct Load {
  std::vector<std::string> files;  // staged paths
  bool manifestMayJoin = false;    // the last volume's: the manifest goes along when it fits
};

// The room the files and one label take on a medium with blocks of this size. Each file goes
// through SpaceTaken by itself, not as part of one sum of sizes, since a disk gives out its blocks
// file by file.
int64_t RoomFor(const std::vector<std::string>& files, int64_t block) {
  int64_t room = fileio::SpaceTaken(kLabelRoom, block);
  for (const std::string& f : files) room += fileio::SpaceTaken(fileio::StatusOf(f, true).size, block);
  return room;
}

// Writes one staged file onto the disk under its own name: into a scratch
// file beside it first, synced, then renamed into place and the folder synced.
fileio::FileError PlaceOnDisk(const std::string& from, const std::string& mount, const std::string& name) {
  fileio::ScratchFile part;
  if (!part.Create(mount, name)) return part.error();
  if (fileio::FileError copied = fileio::CopyFile(from, part.path()); copied.failed()) return copied;
  if (fileio::FileError placed = fileio::PlaceSynced(part.path(), fileio::JoinPath(mount, name)); placed.failed()) {
    return placed;
  }
  // Keep comes last, after the rename has succeeded. On every earlier return the file is still a
  // scratch file, and the final name has not been given to a partial copy.
  part.Keep();
  return {};
}

// Takes the same steps as PlaceOnDisk, with the label's text in place of a staged file, so the
// label appears under its own name only when it is whole.
fileio::FileError PlaceLabel(const DiskLabel& label, const std::string& mount) {
  fileio::ScratchFile part;
  const std::string path = DiskLabelPath(mount, label.set);
  // substr(1) drops the label's leading dot: for the set DOCS, Create gets "DOCS.span". Its
  // scratch name must keep the form that IsSetFileOnDisk knows, or a leftover would not be cleared
  // by the next backup onto the disk.
  if (!part.Create(mount, fileio::BaseName(path).substr(1))) return part.error();
  if (fileio::FileError written = fileio::WriteFileSynced(part.path(), FormatDiskLabel(label)); written.failed()) {
    return written;
  }
  if (fileio::FileError placed = fileio::PlaceSynced(part.path(), path); placed.failed()) return placed;
  part.Keep();
  return {};
}

}  // namespace

// The text ParseDiskLabel reads back; the two must change together. Disk 2 of a set DOCS with
// three volumes has the lines "set DOCS", "disk 2", "volumes 3", "last 0" and, for a volume of
// 1400000 bytes, "file 1400000 DOCS.001". The size stands before the name so that a name with
// spaces can run to the end of the line.
std::string FormatDiskLabel(const DiskLabel& label) {
  std::ostringstream out;
  out << kLabelMagic << "\n"
      << "set " << label.set << "\n"
      << "run " << label.run << "\n"
      << "disk " << label.disk << "\n"
      << "volumes " << label.volumes << "\n"
      << "last " << (label.last ? 1 : 0) << "\n";
  for (const auto& [file, size] : label.files) out << "file " << size << " " << file << "\n";
  return out.str();
}

// Strict on purpose of use: an unknown key, a bad value or a line without a space refuses the
// whole label. The keys may come in any order after the first line, and *label is written only on
// success.
bool ParseDiskLabel(const std::string& text, DiskLabel* label) {
  DiskLabel l;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kLabelMagic) return false;
  bool haveSet = false, haveRun = false, haveDisk = false, haveVolumes = false, haveLast = false;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    int64_t n = 0;
    // The have flags are part of the conditions, so a second "set" line matches no branch, falls
    // to the last else and is refused like an unknown key. The same holds for the other single
    // keys.
    if (key == "set" && !haveSet && !value.empty() && !HasSeparator(value) && value != "." &&
        value != "..") {
      l.set = value;
      haveSet = true;
    } else if (key == "run" && !haveRun && !value.empty() && value.find(' ') == std::string::npos) {
      l.run = value;
      // The limits keep the casts to int in range. disk may be larger than volumes, because
      // recovery files, and a manifest that did not fit, take disks of their own after the
      // volumes.
      haveRun = true;
    } else if (key == "disk" && !haveDisk && ParseCount(value, 100000, &n) && n >= 1) {
      l.disk = static_cast<int>(n);
      haveDisk = true;
    } else if (key == "volumes" && !haveVolumes && ParseCount(value, 1000, &n) && n >= 1) {
      l.volumes = static_cast<int>(n);
      haveVolumes = true;
    } else if (key == "last" && !haveLast && (value == "0" || value == "1")) {
      l.last = value == "1";
      haveLast = true;
    } else if (key == "file") {
      // Only the first space splits: "1400000 MY DOCS.VXC" gives the size 1400000 and the name "MY
      // DOCS.VXC".
      const size_t gap = value.find(' ');
      if (gap == std::string::npos || !ParseCount(value.substr(0, gap), INT64_C(1) << 40, &n)) return false;
      l.files.emplace_back(value.substr(gap + 1), n);
    } else {
      return false;
    }
  }
  // File lines are not required here; a label without them adds no volume in Gather, whose final
  // count then shows whether the set is short.
  if (!haveSet || !haveRun || !haveDisk || !haveVolumes || !haveLast) return false;
  // A label names only the set's own files, by plain names: never a path
  // out of the disk or the staging folder, never its own label.
  for (const auto& file : l.files) {
    // IsSetFileOnDisk also takes labels and scratch files, which begin with a dot, hence the
    // second test. It refuses an empty name, so reading the first character after it is valid.
    if (!IsSetFileOnDisk(file.first, l.set) || file.first[0] == '.') return false;
  }
  *label = l;
  return true;
}

// The name must stay the one that IsSetFileOnDisk tests for first, or WriteSpan would no longer
// count an old label among the set's files.
std::string DiskLabelPath(const std::string& mountPoint, const std::string& name) {
  return fileio::JoinPath(mountPoint, "." + name + ".span");
}

// Decides both which files WriteSpan deletes from a disk and which names a label may list, so a
// wider match here deletes more. The set's name is compared with its case, the extensions without:
// for DOCS, "DOCS.vxc" and "DOCS.001" match, "docs.vxc" and "DOCS.txt" do not.
bool IsSetFileOnDisk(const std::string& entry, const std::string& name) {
  if (HasSeparator(entry) || name.empty()) return false;
  // Its label, and what a writer left half-written (".NAME.EXT.vamor-XXXXXX"
  // or ".NAME.span.vamor-XXXXXX").
  if (entry == "." + name + ".span") return true;
  const std::string hidden = "." + name + ".";
  // The search starts at the dot that ends hidden, so ".DOCS.vamor-ab" matches as well as
  // ".DOCS.001.vamor-ab", while a ".vamor-" inside the set's own name does not count.
  if (entry.compare(0, hidden.size(), hidden) == 0 && entry.find(".vamor-", hidden.size() - 1) != std::string::npos) {
    return true;
  }
  const std::string own = name + ".";
  if (entry.size() <= own.size() || entry.compare(0, own.size(), own) != 0) return false;
  const std::string ext = entry.substr(own.size());
  if (EqualNoCase(ext, "vxc") || EqualNoCase(ext, "sha256") || EqualNoCase(ext, "par2")) return true;
  // Three digits reach far enough: a label allows 1000 volumes at most, and VolumeName calls the
  // last of them NAME.999.
  if (ext.size() == 3 && AllDigits(ext)) return true;
  // The recovery volumes: NAME.volXX+YY.par2.
  return ext.size() > 8 && EqualNoCase(ext.substr(0, 3), "vol") && EqualNoCase(ext.substr(ext.size() - 5), ".par2");
}

// True to look at the drive, false to give up. The end of the input counts as giving up, so a run
// without a terminal stops instead of asking for ever. An answer other than the four words goes on
// like a bare Enter.
bool DiskDrive::Ask(int n, const std::string& why) const {
  if (!why.empty()) std::fprintf(stderr, "vamor %s: %s\n", m_command.c_str(), why.c_str());
  std::fprintf(stderr, "vamor %s: insert disk %d into %s and press Enter\n", m_command.c_str(), n, m_mount.c_str());
  std::fflush(stderr);
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return false;
  // Only the end of the line is trimmed: "q " cancels, " q" does not.
  std::string answer(line, std::strcspn(line, "\r\n"));
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  return !(answer == "q" || answer == "Q" || answer == "quit" || answer == "cancel");
}

CLI::Option* AddSpanOption(CLI::App* command, std::string* mountPoint, const std::string& help) {
  return command->add_option("--span", *mountPoint, help + " (ARCHIVE is then the set's name on the disks)")
      ->option_text("MOUNTPOINT");
}

// Returns 2 for wrong usage, after saying so, and 0 to go on. After 0 an empty *mountPoint means
// the set is not on disks taken in turn; otherwise *base is a bare name, fit to be joined to the
// mount point or the staging folder.
int ChooseDiskRoad(const char* command, std::string* mountPoint, std::string* base) {
#ifdef _WIN32
  std::string rest;
  if (!mountPoint->empty()) {
    const std::string root = fileio::DriveRootOf(*mountPoint, &rest);
    // A non-empty rest means that something follows the drive, and only the drive itself is taken.
    if (root.empty() || !rest.empty()) {
      std::fprintf(stderr, "vamor %s: on Windows, --span takes a drive, such as A: (see vamor %s --help)\n", command,
                   command);
      return 2;
    }
    *mountPoint = root;
  } else {
    const std::string root = fileio::DriveRootOf(*base, &rest);
    if ((root != "A:\\" && root != "B:\\") || !fileio::IsRemovableDrive(root)) return 0;
    if (rest.empty() || HasSeparator(rest) || rest == "." || rest == ".." || rest[0] == '.') {
      std::fprintf(stderr,
                   "vamor %s: a set on the disks in %s is named at the disk's root (%sNAME), without a folder (see "
                   "vamor %s --help)\n",
                   command, root.c_str(), root.c_str(), command);
      return 2;
    }
    *mountPoint = root;
    *base = rest;
    return 0;
  }
#endif
  if (mountPoint->empty()) return 0;
  return SpanNameAllowed(command, *base) ? 0 : 2;
}

// Puts the user's prefix in place of the staging one. With the base /tmp/s/DOCS and shown
// /mnt/DOCS, /tmp/s/DOCS.001 becomes /mnt/DOCS.001; a path that does not begin with base stays as
// it is.
std::string ShownPath(const std::string& path, const std::string& base, const std::string& shown) {
  if (shown.empty() || path.compare(0, base.size(), base) != 0) return path;
  return shown + path.substr(base.size());
}

// For reports only, and therefore last: once rewritten, the paths name files on disks that may no
// longer be in the drive, not the staged copies that were read. With shown empty nothing changes.
void ShowOnDisks(const std::string& base, const std::string& shown, SetInspection* set, SealCheck* seal) {
  for (VolumeReport& v : set->walk.volumes) v.path = ShownPath(v.path, base, shown);
  for (SetProblem& p : set->problems) p.path = ShownPath(p.path, base, shown);
  seal->manifestPath = ShownPath(seal->manifestPath, base, shown);
  for (VolumeFinding& v : seal->volumes) v.path = ShownPath(v.path, base, shown);
}

// *base goes in as the set's name and comes out as the path of the staged copy, so staging must
// outlive its use. When no disks are involved, 0 comes back with *base as it was; 1 means that
// gathering failed or was cancelled, 2 wrong usage.
int ReadFromSpan(const char* command, std::string mountPoint, SpanStaging* staging, std::string* base) {
  if (const int status = ChooseDiskRoad(command, &mountPoint, base); status != 0 || mountPoint.empty()) return status;
  if (!staging->Gather(command, *base, DiskDrive(command, mountPoint))) return 1;
  *base = staging->base();
  return 0;
}

bool SpanNameAllowed(const char* command, const std::string& name) {
  // A leading dot is refused because it marks labels and scratch files: ParseDiskLabel takes no
  // file that begins with one, so the disks of such a set could not be read back.
  if (!name.empty() && !HasSeparator(name) && name != "." && name != ".." && name[0] != '.') {
    return true;
  }
  std::fprintf(
      stderr, "vamor %s: with --span, ARCHIVE is the set's name on each disk, without a folder (see vamor %s --help)\n",
      command, command);
  return false;
}

// Returns 0 once the last disk is written and 1 when cancelled. loads is the plan, one entry a
// disk: the volumes in order, then each recovery file. Three volumes and two recovery files need
// five disks, or six when the manifest does not fit beside the third volume.
int WriteSpan(const std::string& name, const SpanFiles& files, const DiskDrive& drive) {
  const std::string& mount = drive.mount();
  std::vector<Load> loads;
  for (size_t i = 0; i < files.volumes.size(); ++i) {
    Load load;
    load.files.push_back(files.volumes[i]);
    load.manifestMayJoin = i + 1 == files.volumes.size() && !files.manifest.empty();
    loads.push_back(load);
  }
  // Taken before the recovery files are added, so that k + 1 == volumeLoads later picks out the
  // disk of the last volume.
  const size_t volumeLoads = loads.size();
  for (const std::string& r : files.recovery) loads.push_back({{r}, false});

  std::fprintf(
      stderr,
      "vamor backup: the set '%s' goes onto removable disks at %s, one volume to a disk (%s%s%s): a set on removable "
      "disks is replaced disk by disk, each disk's old files of '%s' removed before the new ones are written, so until "
      "the last disk is written the set on the disks is incomplete\n",
      name.c_str(), mount.c_str(), Plural(files.volumes.size(), "volume", "volumes").c_str(),
      files.manifest.empty() ? "" : ", a manifest",
      files.recovery.empty() ? "" : (", " + Plural(files.recovery.size(), "recovery file", "recovery files")).c_str(),
      name.c_str());
  const std::string run = NewRunIdentity();
  fileio::MediumIdentity lastIdentity;
  for (size_t k = 0; k < loads.size(); ++k) {
    const int disk = static_cast<int>(k + 1);
    std::string why;
    bool emptied = false;  // a disk given for this one lost its old files of the set, then failed
    for (;;) {
      if (!drive.Ask(disk, why)) {
        // emptied is kept across the retries of one disk, so "nothing written" is said only when
        // no disk has reached the removal of its old files.
        if (k == 0 && !emptied) {
          std::fprintf(stderr, "vamor backup: cancelled before disk 1; nothing written\n");
        } else if (k == 0) {
          std::fprintf(stderr,
                       "vamor backup: cancelled at disk 1, whose old files of '%s' are removed; the set '%s' on the "
                       "disks is incomplete (write it again)\n",
                       name.c_str(), name.c_str());
        } else {
          std::fprintf(stderr,
                       "vamor backup: cancelled at disk %d: disks 1 to %d hold the new set, the others what they "
                       "held%s; the set '%s' on the disks is incomplete (write it again)\n",
                       disk, disk - 1, emptied ? " (but for the disk that could not be written)" : "", name.c_str());
        }
        return 1;
      }
      // Each Enter starts the checks afresh, as another disk may be in the drive. All refusals
      // down to the one for room come before the first removal, so a refused disk keeps its files.
      const fileio::MediumState medium = fileio::LookAtMedium(mount);
      if (medium.error.failed()) {
        why = "'" + mount + "' cannot be looked at: " + medium.error.reason();
        continue;
      }
      if (!medium.present) {
        why = NoDiskWords(mount);
        continue;
      }
      if (medium.readOnly) {
        why = "the disk in " + mount + " is read-only (write-protected); nothing was written onto it";
        continue;
      }
      DiskLabel found;
      // (A label of this run for this very disk is of an attempt that failed.)
      const bool ours = ReadLabel(mount, name, &found) == 1 && found.run == run && found.disk < disk;
      // This and the next test both refuse the disk; the identity only tells a disk not yet
      // changed from an earlier one put back. When disk 3 is due, a label of this run for disk 2
      // is refused, while one for disk 3 may be written over.
      if (k > 0 && medium.identity == lastIdentity && ours) {
        why = "the disk in " + mount + " is the one just written (disk " + std::to_string(found.disk) +
              "); it was left as it is";
        continue;
      }
      if (ours) {
        why = "the disk in " + mount + " is disk " + std::to_string(found.disk) +
              " of this backup, written already; it was left as it is";
        continue;
      }
      // What the disk will hold, with the manifest when it fits beside the
      // last volume; the set's old files there make room too.
      const std::vector<std::string> old = SetFilesOnDisk(mount, name);
      int64_t freed = 0;
      // The old files are counted with the same SpaceTaken and block size as the new ones in
      // RoomFor, so the two sums can be compared. With 200000 bytes available and 1200000 freed,
      // the room is 1400000.
      for (const std::string& o : old) {
        freed += fileio::SpaceTaken(fileio::StatusOf(fileio::JoinPath(mount, o), false).size, medium.block);
      }
      const int64_t room = medium.available + freed;
      std::vector<std::string> put = loads[k].files;
      bool manifestHere = false;
      // Decided anew for the disk at hand. With a room of 1400000, a volume and label taking
      // 1380000 leave space for a manifest of 8000; if they take 1395000, the manifest gets the
      // next disk.
      if (loads[k].manifestMayJoin) {
        std::vector<std::string> with = put;
        with.push_back(files.manifest);
        if (RoomFor(with, medium.block) <= room) {
          put = with;
          manifestHere = true;
        }
      }
      const int64_t needed = RoomFor(put, medium.block);
      if (needed > room) {
        why = "the disk in " + mount + " has room for " + std::to_string(room) + " bytes, disk " +
              std::to_string(disk) + " needs " + std::to_string(needed) + "; nothing was written onto it";
        continue;
      }
      // The disk's old label goes first, then its old files of the set;
      // the new files, then the new label, each synced.
      fileio::FileError failed;
      {
        const fileio::SignalsHeld held;
        // The label goes, and the folder is synced, before any volume does: a stop in between must
        // not leave a label that names files already gone. old holds the label too, so the loop
        // below removes it a second time, and RemoveFile has to accept a missing file.
        failed = fileio::RemoveFile(DiskLabelPath(mount, name), true);
        if (!failed.failed()) failed = fileio::SyncFolder(mount);
        for (const std::string& o : old) {
          // The first failure stays in failed and skips the remaining steps, so the message
          // further down names the step that went wrong.
          if (!failed.failed()) failed = fileio::RemoveFile(fileio::JoinPath(mount, o), true);
        }
        if (!failed.failed()) failed = fileio::SyncFolder(mount);
        // Set even when a removal failed, since some of the old files may be gone by then.
        emptied = true;
        fileio::NoteInPlace((k == 0 ? "the removal of disk 1's old files of '" + name + "'"
                                    : "the new disks 1 to " + std::to_string(k) + " of '" + name + "', disk " +
                                          std::to_string(disk) + "'s old files removed") +
                            " (the set on the disks is incomplete until it is written again)");
      }
      DiskLabel label;
      label.set = name;
      label.run = run;
      label.disk = disk;
      label.volumes = static_cast<int>(files.volumes.size());
      // True only for the last volume's disk when the manifest did not fit. That disk must not be
      // marked last, though it may be the last in loads: with two volumes and no recovery files,
      // disk 2 gets "last 0" and the manifest follows on disk 3.
      const bool manifestNext = k + 1 == volumeLoads && loads[k].manifestMayJoin && !manifestHere;
      label.last = k + 1 == loads.size() && !manifestNext;
      for (const std::string& f : put) label.files.emplace_back(fileio::BaseName(f), fileio::StatusOf(f, true).size);
      // The new label before the new files: a disk holding files of the
      // set without a label is then never one this road wrote (readers
      // take such disks for a set written without labels, as the DLL
      // writes them), and a file the label names is whole once it is
      // there, each coming in by a synced rename.
      if (!failed.failed()) failed = PlaceLabel(label, mount);
      for (const std::string& f : put) {
        if (failed.failed()) break;
        failed = PlaceOnDisk(f, mount, fileio::BaseName(f));
      }
      if (failed.failed()) {
        (void)fileio::RemoveFile(DiskLabelPath(mount, name), true);
        why = "disk " + std::to_string(disk) + " in " + mount + " could not be written: cannot " + failed.doing + " '" +
              failed.path + "': " + failed.reason() + " (its old files of '" + name + "' are removed)";
        continue;
      }
      fileio::NoteInPlace(label.last ? "the new set '" + name + "' on its " + std::to_string(disk) + " disks"
                                     : "the new disks 1 to " + std::to_string(disk) + " of '" + name +
                                           "' (the set on the disks is incomplete until its last disk is written)");
      // Inserted only after the disk is written; done earlier, each failed attempt would add one
      // more manifest disk. The outer loop reads loads.size() anew each time round and so reaches
      // the added disk, ahead of the recovery files.
      if (manifestNext) loads.insert(loads.begin() + static_cast<long>(k + 1), Load{{files.manifest}, false});
      lastIdentity = medium.identity;
      break;
    }
  }
  std::fprintf(stderr, "vamor backup: the set '%s' is on %s; label them 1 to %zu\n", name.c_str(),
               Plural(loads.size(), "disk", "disks").c_str(), loads.size());
  return 0;
}

// Copies the whole set into m_folder; false always comes after a message. Disk 1 settles how the
// rest are read: with a label, later disks must carry its run, and without one they must be plain
// volumes of the same TotalSize.
bool SpanStaging::Gather(const char* command, const std::string& name, const DiskDrive& drive) {
  const std::string& mount = drive.mount();
  if (!m_folder.Create(fileio::TempParent(), "vamor-span-")) {
    std::fprintf(stderr, "vamor %s: cannot write into '%s': %s\n", command, fileio::TempParent().c_str(),
                 m_folder.error().reason().c_str());
    return false;
  }
  // Not a file but the common start of the staged names, to which the extensions are added;
  // m_shown is the same for the disks, for use in messages.
  m_base = fileio::JoinPath(m_folder.path(), name);
  m_shown = fileio::JoinPath(mount, name);
  std::string run;
  int volumes = 0;
  bool manifest = false;
  int copiedVolumes = 0;
  int disks = 0;
  // Disk 1 without a label: a set written without labels (the DLL's), its
  // volumes known by their headers, each disk's TotalSize disk 1's.
  bool plain = false;
  int32_t plainTotal = 0;
  for (int disk = 1;; ++disk) {
    disks = disk;
    std::string why;
    DiskLabel label;
    for (;;) {
      if (!drive.Ask(disk, why)) {
        if (disk == 1) {
          std::fprintf(stderr, "vamor %s: cancelled before disk 1 was read; nothing written\n", command);
        } else {
          std::fprintf(stderr,
                       "vamor %s: cancelled at disk %d: the set '%s' is incomplete without it; nothing written\n",
                       command, disk, name.c_str());
        }
        return false;
      }
      const fileio::MediumState medium = fileio::LookAtMedium(mount);
      if (medium.error.failed()) {
        why = "'" + mount + "' cannot be looked at: " + medium.error.reason();
        continue;
      }
      if (!medium.present) {
        why = NoDiskWords(mount);
        continue;
      }
      const int found = ReadLabel(mount, name, &label);
      // plain is set only after disk 1 has been read in full, so after an unlabelled disk that
      // would not do, a labelled disk 1 is still welcome.
      if (found == 0 && (disk == 1 || plain)) {
        VolumeHeader header{};
        if (!ReadPlainDisk(mount, name, disk, m_folder.path(), &label, &header, &why)) continue;
        // Disks without labels carry no run identity, so the size in the header is what ties a
        // later disk to disk 1.
        if (disk > 1 && header.TotalSize != plainTotal) {
          why = "the disk in " + mount + " holds volume " + std::to_string(disk) + " of another set named '" + name +
                "' (its TotalSize is " + std::to_string(header.TotalSize) + ", disk 1's " +
                std::to_string(plainTotal) + ")";
          continue;
        }
        if (disk == 1) {
          plain = true;
          plainTotal = header.TotalSize;
        }
        break;
      }
      // found is 1 or -1 here: there is a label, readable or not, where disk 1 had none.
      if (plain) {
        why = "the disk in " + mount + " carries a label of a set written with --span, but disk 1 does not: the "
              "disks are of two sets, or the set on them is incomplete";
        continue;
      }
      if (found == 0) {
        why = SetFilesOnDisk(mount, name).empty() ? "the disk in " + mount + " holds nothing of the set '" + name + "'"
                                                  : "the disk in " + mount + " holds files of '" + name +
                                                        "' but no label: a backup onto it stopped before it was "
                                                        "finished (the set on these disks is incomplete), or it "
                                                        "was not written with --span";
        continue;
      }
      if (found < 0) {
        why = "the label '" + DiskLabelPath(mount, name) + "' of the disk in " + mount + " is damaged";
        continue;
      }
      // Disk 1 has no run to be compared with; its own becomes the measure for the rest. The run
      // is tested before the number, so the right number from another backup is still refused.
      if (disk > 1 && label.run != run) {
        why =
            "the disk in " + mount + " is disk " + std::to_string(label.disk) + " of another backup of '" + name +
            "' than the one that wrote disk 1: the set on these disks is incomplete (its backup stopped before disk " +
            std::to_string(disk) + " was written), or this disk belongs to another set of disks";
        continue;
      }
      if (label.disk != disk) {
        why = "the disk in " + mount + " is disk " + std::to_string(label.disk) + " of the set '" + name +
              "', not disk " + std::to_string(disk);
        continue;
      }
      // Its files into the staging folder, each held to the size written.
      std::string bad;
      // The size is compared before the copy, which shows up a file cut short. One bad file
      // refuses the disk, and the next try goes through all of its files again.
      for (const auto& [file, size] : label.files) {
        const std::string from = fileio::JoinPath(mount, file);
        const fileio::FileStatus st = fileio::StatusOf(from, false);
        if (!st.regular()) {
          bad = "'" + from + "' is missing";
        } else if (st.size != size) {
          bad = "'" + from + "' holds " + std::to_string(st.size) + " bytes, not the " + std::to_string(size) +
                " written";
        } else if (const fileio::FileError copied = fileio::CopyFile(from, fileio::JoinPath(m_folder.path(), file));
                   copied.failed()) {
          bad = "cannot " + copied.doing + " '" + copied.path + "': " + copied.reason();
        }
        if (!bad.empty()) break;
      }
      if (!bad.empty()) {
        why = "disk " + std::to_string(disk) + " in " + mount + " cannot be read whole: " + bad;
        continue;
      }
      break;
    }
    if (disk == 1) {
      run = label.run;
      volumes = label.volumes;
    }
    // Each plain disk holds one volume and no label says how many there are, so the count grows
    // with the disks; the check after the loop then holds by itself.
    if (plain) volumes = disk;
    for (const auto& file : label.files) {
      // Whatever is neither the manifest nor a recovery file is a volume, as other names cannot
      // get this far. The substr is in range: the shortest name possible, such as "A.001", has
      // five characters.
      if (EqualNoCase(file.first, name + ".sha256")) {
        manifest = true;
      } else if (!EqualNoCase(file.first.substr(file.first.size() - 5), ".par2")) {
        ++copiedVolumes;
      }
    }
    if (label.last) break;
  }
  // Catches a set whose last disk came too early: labels that say three volumes but list only two
  // files of volumes end here, before the caller sees the copy.
  if (copiedVolumes != volumes) {
    std::fprintf(stderr,
                 "vamor %s: the disks of '%s' hold %d of its %d volumes: the set is incomplete; nothing written\n",
                 command, name.c_str(), copiedVolumes, volumes);
    return false;
  }
  // The manifest, once read, is held to the volumes before anything else.
  if (manifest) {
    const SealCheck seal = CheckVolumesAgainstManifest(m_base);
    if (SealFailed(seal)) {
      PrintSealFindings(command, seal);
      std::fprintf(stderr, "vamor %s: the volumes read from the disks differ from the manifest; nothing written\n",
                   command);
      return false;
    }
  }
  std::fprintf(stderr, "vamor %s: the set '%s' is read from %d disk%s%s\n", command, name.c_str(), disks,
               disks == 1 ? "" : "s",
               manifest ? ", its volumes as its manifest says"
                        : (plain ? ", disks without labels (its volumes as their headers say)" : ""));
  return true;
}

}  // namespace vamor::cli
