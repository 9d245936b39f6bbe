// The removable-disk road (--span MOUNTPOINT): a set written one volume to
// a disk, each disk inserted at the mount point when asked for, and read
// back disk by disk into a local staging folder before anything else is
// done with it.
//
// Each disk carries, beside the files of the set it holds, a label
// .NAME.span naming the set, the backup that wrote it (a random identity
// of that run), the disk's number, the files it holds and their sizes, and
// whether it is the last disk. A disk's old label goes before its old files,
// and its new label comes before its new files, each of which comes in by a
// synced rename; a reader takes a set as whole only when every disk from
// the first to the one labelled last carries the label of the run that
// wrote disk 1 and every file that label names, at its size. A backup that
// was cancelled or killed therefore leaves a set that every reader calls
// incomplete. A disk 1 without a label is of a set written without labels
// (as the DLL writes one onto floppies, one volume a disk): the volumes are
// then known by their names and headers, and every disk must be unlabelled.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileio/medium.h"
#include "inspect/set_inspection.h"
#include "manifest/manifest_check.h"
#include "fileio/staging.h"

namespace vamor::cli {

struct DiskLabel {
  std::string set;  // the set's name, as its volumes are named on the disk
  std::string run;  // the backup that wrote the disk
  int disk = 0;     // from 1
  int volumes = 0;  // the set's volume count
  bool last = false;
  std::vector<std::pair<std::string, int64_t>> files;  // name on the disk, size
};

// The label as its file holds it, and read back. ParseDiskLabel is strict:
// a line it does not know, a missing key, a number out of range or a file
// name that is not a plain name of this set makes it false.
std::string FormatDiskLabel(const DiskLabel& label);
bool ParseDiskLabel(const std::string& text, DiskLabel* label);

// The label file of the set name at a mount point: MOUNT/.NAME.span.
std::string DiskLabelPath(const std::string& mountPoint, const std::string& name);

// Whether name, an entry at a disk's root, is one of the set's own files
// (its volumes, manifest, recovery files, label, or what a writer left
// half-written there): what a new disk of the set replaces.
bool IsSetFileOnDisk(const std::string& entry, const std::string& name);

// The questions of the road: "vamor COMMAND: insert disk N into MOUNT and
// press Enter" on stderr, answered by a line on standard input. EOF, "q",
// "quit" or "cancel" cancels.
class DiskDrive {
 public:
  DiskDrive(std::string command, std::string mountPoint)
      : m_command(std::move(command)), m_mount(std::move(mountPoint)) {}
  // Says why (when not empty) the disk is asked for again, then asks for
  // disk n. False when the user cancels.
  bool Ask(int n, const std::string& why) const;
  const std::string& mount() const { return m_mount; }

 private:
  std::string m_command;
  std::string m_mount;
};

// Which road a command that names a set takes: with --span, the disks at
// its MOUNTPOINT (on Windows a drive, named by its root folder, "A:\");
// on Windows without it, the disks in A: or B: when ARCHIVE is on one of
// them and it is a drive for removable disks (GetDriveTypeW), ARCHIVE then
// naming the set at the disk's root. mountPoint and base are made the
// drive's root (or left empty: no disks) and the set's name on the disks.
// 0 to go on, else the exit status after the line that says why.
int ChooseDiskRoad(const char* command, std::string* mountPoint, std::string* base);

// --span MOUNTPOINT, for the commands that read a set.
CLI::Option* AddSpanOption(CLI::App* command, std::string* mountPoint, const std::string& help);

// With --span, ARCHIVE names the set on the disks: a plain file name.
// False after the line that says why it is not.
bool SpanNameAllowed(const char* command, const std::string& name);

// The staged files of a backup (volumes in order, then the manifest, then
// the recovery files, each a path) written onto disks at the mount point:
// one volume a disk, the manifest with the last volume when it fits there,
// else on a disk of its own, each recovery file on a disk of its own. The
// user is told first that the set is replaced disk by disk. Returns the
// exit status, after the lines that say what happened.
struct SpanFiles {
  std::vector<std::string> volumes;
  std::string manifest;  // "" without one
  std::vector<std::string> recovery;
};
int WriteSpan(const std::string& name, const SpanFiles& files, const DiskDrive& drive);

// A set read from disks at the mount point into a local staging folder:
// its volumes, its manifest (checked against the volumes when it is read)
// and its recovery files. False after the lines that say why (a cancel, an
// incomplete set, a disk that cannot be read, volumes that differ from the
// manifest). stagedBase: the set in the staging folder.
class SpanStaging {
 public:
  bool Gather(const char* command, const std::string& name, const DiskDrive& drive);
  const std::string& base() const { return m_base; }
  // The set as the user knows it, on the disks ("" before Gather).
  const std::string& shown() const { return m_shown; }

 private:
  fileio::ScratchFolder m_folder;
  std::string m_base;
  std::string m_shown;
};

// path as the user knows it: a path under base (the staged set) named
// under shown (the set on the disks) instead; any other path as it is.
std::string ShownPath(const std::string& path, const std::string& base, const std::string& shown);

// What a reader found in the staged set named as on the disks: its volumes'
// and problems' paths and the manifest's (nothing when shown is empty).
void ShowOnDisks(const std::string& base, const std::string& shown, SetInspection* set, SealCheck* seal);

// For a reading command: on the disk road (ChooseDiskRoad), the set named
// base gathered from the disks into staging and base made the staged set.
// 0 to go on (off that road at once), else the exit status after the lines
// that say why.
int ReadFromSpan(const char* command, std::string mountPoint, SpanStaging* staging, std::string* base);

}  // namespace vamor::cli
