// The removable-disk road (--span MOUNTPOINT): a set written one volume to
// a disk, each disk inserted at the mount point when asked for, and read
// back disk by disk into a local staging folder before anything else is
// done with it.
//
// Each disk carries, beside the files of the set it holds, a label
// .NAME.span naming the set, the backup that wrote it (a random identity
// of that run), the disk's number, the files it holds and their sizes, and
// whether it is the last disk. A disk's old label goes before its old files,
// and its new label comes after its new files are synced; a reader takes a
// set as whole only when every disk from the first to the one labelled
// last carries the label of the run that wrote disk 1. A backup that was
// cancelled or killed therefore leaves a set that every reader calls
// incomplete.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileio/medium.h"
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

// True, after one line saying so, where the disk road cannot run: on
// Windows, which has no mount points to watch a disk come and go at.
bool SpanRefused(const char* command);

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

 private:
  fileio::ScratchFolder m_folder;
  std::string m_base;
};

// For a reading command: with --span (mountPoint not empty), the set named
// base gathered from the disks into staging and base made the staged set.
// 0 to go on (without --span at once), else the exit status after the
// lines that say why.
int ReadFromSpan(const char* command, const std::string& mountPoint, SpanStaging* staging, std::string* base);

}  // namespace vamor::cli
