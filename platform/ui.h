// What the core shows to a person: its events (disk prompts, questions,
// failures) and the progress window; and the message boxes the faces render
// events into. The DLL binds them to MessageBoxA and CBackupProgressDlg,
// vamor to the terminal, the tests to a scripted answerer.
#pragma once

#include <cstdint>

namespace vamor {

// Styles and answers carry the Windows API's values, so the DLL passes them on
// unchanged.
enum MessageStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconInformation = 0x40,
  kMbTaskModal = 0x2000,
};

enum MessageAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdYes = 6,
  kIdNo = 7,
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows text under caption with style (button set | icon | task-modal),
  // blocks until answered and returns the button pressed.
  virtual int Show(const char* text, const char* caption, unsigned style) = 0;
};

// What a progress display may show beside the percentage.
struct ProgressFigures {
  uint64_t bytesDone = 0;   // source bytes read (backup) or bytes expanded (restore)
  int64_t bytesTotal = 0;   // the stream's size; 0 or less: not known yet
  int volume = 0;           // the volume being written or read; 0: none yet
  bool lastVolume = false;  // the volume being read is known to be the set's last
};

class ProgressUi {
 public:
  virtual ~ProgressUi() = default;
  // The figures behind the percentage that follows; called just before each
  // Percent. The window of the DLL shows only the percentage.
  virtual void Figures(const ProgressFigures& figures) { (void)figures; }
  // Creates the window and shows label in its status line.
  virtual void Open(const char* label) = 0;
  // Shows a percentage; handled before the call returns.
  virtual void Percent(int percent) = 0;
  // Destroys the window.
  virtual void Close() = 0;
};

// What the core reports to the person at the machine while it works: disk
// prompts, overwrite questions and failures, as data. The core never words
// them; each face renders them (the DLL as its message boxes, vamor as one
// English line) and decides which answers it offers.

enum class Direction { kBackup, kRestore, kDosConversion };

struct DiskPrompt {
  Direction direction = Direction::kBackup;
  int disk = 1;           // 1: the first disk of the set
  const char* year = "";  // the DOS set's year ("1998"); "" for the backup pair
  const char* month = ""; // the DOS set's month ("12")
};

enum class PromptAnswer { kContinue, kCancel };

// Which file exists already.
enum class ExistingFile { kVolume, kRestoreTarget };

// What was being done when a call failed.
enum class FailureStage {
  kNone,
  kNameSet,           // the DOS set's base path is too short to name it
  kReadSource,        // the source cannot be opened or read
  kSourceChanged,     // the source gave another size than it was listed with
  kCreateBundle,      // the bundle cannot be created in the temporary directory
  kGatherEntry,       // a file of the folder cannot be gathered into the bundle
  kDeclined,          // the user declined to overwrite a file
  kCancelled,         // the user cancelled a disk prompt
  kCreateVolume,      // a volume cannot be created
  kWriteVolume,       // a volume's records do not all reach it
  kRewriteHeader,     // a full volume's MoreVolumes cannot be rewritten
  kCloseVolume,       // a volume's last bytes are lost on closing
  kOpenVolume,        // a volume cannot be opened
  kReadHeader,        // a volume's header cannot be read whole
  kWrongVolumeNumber, // the header's VolumeNumber is not the volume's place
  kWrongTotalSize,    // the header's TotalSize is not the first volume's
  kReadVolume,        // the system fails to read a volume
  kBadRecordLength,   // a record's Length is out of range
  kCutRecord,         // a record's data is cut short by the volume's end
  kExpandBlock,       // a block cannot be expanded
  kCreateTarget,      // the restored file (or the caller's sink) cannot be made
  kWriteTarget,       // the restored bytes do not all reach the target
  kShortStream,       // the volumes give another size than TotalSize (or,
                      // converting a DOS set, its data ends early)
  kNotABundle,        // the restored stream does not walk whole as a bundle
  kOpenBundle,        // the bundle cannot be read for unpacking
  kUnpackEntry,       // a file of the bundle cannot be created or written
};

constexpr int kFailurePathSize = 520;

struct Failure {
  Direction direction = Direction::kBackup;
  FailureStage stage = FailureStage::kNone;
  int result = 0;           // the call's result code
  int volume = 0;           // the volume's place in the set (1 for .VXC); 0: none
  char path[kFailurePathSize] = {};  // the file concerned; "" when none is known
  int systemError = 0;      // errno of the failing system call; 0: none known
  int64_t offset = -1;      // in the volume's file; -1: none
  int record = 0;           // the record's place in its volume, from 1; 0: none
  int32_t moreVolumes = -1; // the volume's header's MoreVolumes; -1: not read
  int64_t expected = 0;     // wrong header, bad record, short stream: what should be ...
  int64_t found = 0;        // ... and what is
};

class ArchiveEvents {
 public:
  virtual ~ArchiveEvents() = default;
  // Before the disk is read or written; kCancel ends the call.
  virtual PromptAnswer Disk(const DiskPrompt& prompt) = 0;
  // The file at path exists: true to overwrite it.
  virtual bool Overwrite(ExistingFile which, const char* path) = 0;
  // The call fails as failure says; its result code follows.
  virtual void Failed(const Failure& failure) = 0;
};

// A failure of direction at stage with result, for the file at path (null:
// none); its other fields zero.
Failure MakeFailure(Direction direction, FailureStage stage, int result, int volume, const char* path,
                    int systemError);

// Shows nothing, asks nothing: continue, do not overwrite. Keeps nothing.
class NoEvents final : public ArchiveEvents {
 public:
  PromptAnswer Disk(const DiskPrompt&) override { return PromptAnswer::kContinue; }
  bool Overwrite(ExistingFile, const char*) override { return false; }
  void Failed(const Failure&) override {}
};

}  // namespace vamor
