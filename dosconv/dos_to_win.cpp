// ZwDosToWin: reads the directory of volume 1, joins the data of all volumes
// into one working file in the temporary directory (asking for each further
// floppy on A:), then cuts the four members out of it.
#include "dosconv/dos_to_win.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

#include "dosconv/dos_dir_entry.h"
#include "dosconv/dos_failure.h"
#include "dosconv/dos_member.h"
#include "dosconv/dos_volume.h"
#include "platform/cstring.h"
#include "platform/fs.h"

namespace vamor {
namespace {

using namespace dosconv;

constexpr int kMinBasePathLength = 10;
constexpr const char* kJoinedDataName = "VXZwBfDosToWin.tmp";

// At most two files are open: the joined-data file, and either the current
// volume or the current member's output file. Whatever is open when the call
// ends, in any way, is closed here.
struct OpenFiles {
  FILE* current = nullptr;
  FILE* joined = nullptr;

  void CloseCurrent() {
    if (current) std::fclose(current);
    current = nullptr;
  }
  void CloseJoined() {
    if (joined) std::fclose(joined);
    joined = nullptr;
  }
  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  ~OpenFiles() {
    CloseCurrent();
    CloseJoined();
  }
};

struct BackupSet {
  CString basePath;
  CString year;
  CString month;
};

BackupSet NameSet(const char* basePath) {
  BackupSet set;
  set.basePath = basePath;  // a null pointer reads as an empty path
  const int length = set.basePath.GetLength();
  if (length < kMinBasePathLength) Fail(kDosBasePathTooShort, FailureStage::kNameSet, set.basePath);
  set.year = set.basePath.Mid(length - 6, 4);
  set.month = set.basePath.Right(2);
  return set;
}

// Reads volume 1's lead record and directory; returns the running total of
// all entries' sizes.
int32_t ReadDirectory(FILE* volume, const CString& name, DosMemberTable& members) {
  char lead[kDosLeadRecordSize];
  if (std::fread(lead, 1, sizeof lead, volume) != sizeof lead) Fail(kDosDataShort, FailureStage::kReadHeader, name, 1);
  int32_t total = 0;
  for (int i = 0; i < kDosDirEntryCount; ++i) {
    char raw[kDosDirEntrySize];
    if (std::fread(raw, 1, sizeof raw, volume) != sizeof raw) Fail(kDosDataShort, FailureStage::kReadHeader, name, 1);
    const DosDirEntry entry = ParseDosDirEntry(raw);
    MatchDosEntry(members, entry, total);
    total = AddDosSizes(total, entry.size);
  }
  return total;
}

CString TempDir() {
  char buffer[platform::kTempDirBufferSize] = {};
  if (!platform::GetTempDir(buffer, sizeof buffer)) Fail(kDosCannotCreate, FailureStage::kCreateTarget);
  return CString(buffer);
}

FILE* OpenVolume(const CString& name) {
  return platform::Exists(name) ? platform::OpenRead(name) : nullptr;
}

// Asks for the disk until volume n opens; Cancel gives -6.
FILE* AskForVolume(const DosContext& context, const BackupSet& set, int volume, const CString& name) {
  DiskPrompt prompt;
  prompt.direction = Direction::kDosConversion;
  prompt.disk = volume;
  prompt.year = set.year;
  prompt.month = set.month;
  for (;;) {
    if (context.events.Disk(prompt) == PromptAnswer::kCancel) {
      Fail(kDosVolumeNotGiven, FailureStage::kCancelled, name, volume);
    }
    if (FILE* file = OpenVolume(name)) return file;
  }
}

// Copies the data part of volume 1 (open in files.current) and of each
// further volume into the joined-data file, until the copied count reaches
// the total after a volume. The last volume stays open.
void JoinVolumes(const DosContext& context, const BackupSet& set, int32_t total, const CString& joinedPath,
                 OpenFiles& files) {
  const bool onFloppy = IsOnFloppyDrive(set.basePath);
  char buffer[kCopyBufferSize];
  // 64 bits: the count itself cannot overflow however many volumes come.
  int64_t copied = 0;
  CString name = DosVolumeName(set.basePath, 1);
  for (int volume = 1;;) {
    std::fseek(files.current, kDosVolumeHeadSize, SEEK_SET);
    size_t got = 0;
    do {
      errno = 0;
      got = std::fread(buffer, 1, sizeof buffer, files.current);
      const int readError = errno;
      copied += static_cast<int64_t>(got);
      // Joined data with a hole would cut the members at wrong offsets.
      errno = 0;
      if (std::fwrite(buffer, 1, got, files.joined) != got) {
        Fail(kDosCannotCreate, FailureStage::kWriteTarget, joinedPath, 0, errno);
      }
      errno = readError;
    } while (got == sizeof buffer);
    if (!std::feof(files.current)) Fail(kDosVolumeReadError, FailureStage::kReadVolume, name, volume, errno);
    if (copied >= total) {
      errno = 0;
      if (std::fflush(files.joined) != 0) Fail(kDosCannotCreate, FailureStage::kWriteTarget, joinedPath, 0, errno);
      return;
    }

    files.CloseCurrent();
    ++volume;
    name = DosVolumeName(set.basePath, volume);
    errno = 0;
    files.current = onFloppy ? AskForVolume(context, set, volume, name) : OpenVolume(name);
    if (!files.current) Fail(kDosVolumeNotGiven, FailureStage::kOpenVolume, name, volume, errno);
  }
}

// Copies exactly size bytes from the joined data's current position. When the
// joined data ends first (a negative size in the directory can cause that),
// what was read stays written and the member counts as unreadable: -4.
//
// The member's bytes must all reach its output file: a member cut short by a
// full disk would otherwise be handed to the caller as written, its bit set.
// Such a file counts as one that cannot be created: -5, as for the joined
// data.
void CopyMember(FILE* joined, FILE* output, const CString& outputPath, int32_t size) {
  char buffer[kCopyBufferSize];
  int32_t remaining = size;
  while (remaining > 0) {
    const size_t wanted = remaining < kCopyBufferSize ? static_cast<size_t>(remaining) : sizeof buffer;
    const size_t got = std::fread(buffer, 1, wanted, joined);
    errno = 0;
    if (std::fwrite(buffer, 1, got, output) != got) {
      Fail(kDosCannotCreate, FailureStage::kWriteTarget, outputPath, 0, errno);
    }
    remaining -= static_cast<int32_t>(got);
    if (got < wanted) Fail(kDosDataShort, FailureStage::kShortStream, outputPath);
  }
  // The last bytes are still buffered; they reach the disk here, and not
  // unseen when the file is closed.
  errno = 0;
  if (std::fflush(output) != 0) Fail(kDosCannotCreate, FailureStage::kWriteTarget, outputPath, 0, errno);
}

// The output names carry the base path's year and month as they stand; with
// a separator or a drive colon among them they would name a file somewhere
// below the temporary directory, or elsewhere: such a file is not created.
bool IsPlainOutputName(const CString& name) {
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  }
  return true;
}

int ExtractMembers(const DosMemberTable& members, const CString& tempDir, OpenFiles& files) {
  int result = 0;
  for (const DosMember& member : members) {
    if (member.size <= 0) continue;
    files.CloseCurrent();  // the last volume, or the previous member
    const CString outputPath = tempDir + member.outputName;
    if (!IsPlainOutputName(member.outputName)) Fail(kDosCannotCreate, FailureStage::kCreateTarget, outputPath);
    errno = 0;
    files.current = platform::OpenTempWrite(outputPath);
    if (!files.current) Fail(kDosCannotCreate, FailureStage::kCreateTarget, outputPath, 0, errno);
    if (std::fseek(files.joined, member.offset, SEEK_SET) != 0) {
      Fail(kDosDataShort, FailureStage::kShortStream, outputPath);
    }
    CopyMember(files.joined, files.current, outputPath, member.size);
    result += member.resultBit;
  }
  return result;
}

int Convert(const DosContext& context, const char* basePath, OpenFiles& files) {
  const BackupSet set = NameSet(basePath);
  DosMemberTable members = MakeDosMemberTable(set.year, set.month);

  const CString firstVolume = DosVolumeName(set.basePath, 1);
  if (!platform::Exists(firstVolume)) Fail(kDosFirstVolumeMissing, FailureStage::kOpenVolume, firstVolume, 1, ENOENT);
  errno = 0;
  files.current = platform::OpenRead(firstVolume);
  if (!files.current) Fail(kDosFirstVolumeUnreadable, FailureStage::kOpenVolume, firstVolume, 1, errno);
  const int32_t total = ReadDirectory(files.current, firstVolume, members);

  const CString tempDir = TempDir();
  const CString joinedPath = tempDir + kJoinedDataName;
  errno = 0;
  files.joined = platform::OpenTempWrite(joinedPath);
  if (!files.joined) Fail(kDosCannotCreate, FailureStage::kCreateTarget, joinedPath, 0, errno);

  JoinVolumes(context, set, total, joinedPath, files);
  const int result = ExtractMembers(members, tempDir, files);

  files.CloseCurrent();
  files.CloseJoined();
  platform::RemoveFile(joinedPath);
  return result;
}

}  // namespace

int ZwDosToWin(const DosContext& context, const char* basePath) {
  OpenFiles files;
  if (context.failure) *context.failure = Failure{};
  try {
    return Convert(context, basePath, files);
  } catch (const Failure& failure) {
    // Everything written so far stays in the temporary directory.
    files.CloseCurrent();
    files.CloseJoined();
    if (context.failure) *context.failure = failure;
    context.events.Failed(failure);
    return failure.result;
  }
}

}  // namespace vamor
