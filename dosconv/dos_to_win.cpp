// ZwDosToWin: reads the directory of volume 1, joins the data of all volumes
// into one working file in the temporary directory (asking for each further
// floppy on A:), then cuts the four members out of it.
#include "dosconv/dos_to_win.h"

#include <cstdint>
#include <cstdio>

#include "common/text.h"

#include "dosconv/dos_dir_entry.h"
#include "dosconv/dos_failure.h"
#include "dosconv/dos_member.h"
#include "dosconv/dos_volume.h"
#include "platform/cstring.h"
#include "platform/fs.h"
#include "platform/ui.h"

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
  if (length < kMinBasePathLength) Fail(kDosBasePathTooShort);
  set.year = set.basePath.Mid(length - 6, 4);
  set.month = set.basePath.Right(2);
  return set;
}

// Reads volume 1's lead record and directory; returns the running total of
// all entries' sizes.
int32_t ReadDirectory(FILE* volume, DosMemberTable& members) {
  char lead[kDosLeadRecordSize];
  if (std::fread(lead, 1, sizeof lead, volume) != sizeof lead) Fail(kDosDataShort);
  int32_t total = 0;
  for (int i = 0; i < kDosDirEntryCount; ++i) {
    char raw[kDosDirEntrySize];
    if (std::fread(raw, 1, sizeof raw, volume) != sizeof raw) Fail(kDosDataShort);
    const DosDirEntry entry = ParseDosDirEntry(raw);
    MatchDosEntry(members, entry, total);
    total = AddDosSizes(total, entry.size);
  }
  return total;
}

CString TempDir() {
  char buffer[platform::kTempDirBufferSize] = {};
  if (!platform::GetTempDir(buffer, sizeof buffer)) Fail(kDosCannotCreate);
  return CString(buffer);
}

FILE* OpenVolume(const CString& name) {
  return platform::Exists(name) ? platform::OpenRead(name) : nullptr;
}

// Shows the disk prompt until volume n opens; Cancel gives -6.
FILE* AskForVolume(const BackupSet& set, int volume, const CString& name) {
  const CString text = DosDiskPrompt(set.year, set.month, volume);
  for (;;) {
    const int answer = ShowMessage(text, "信息", kMbOkCancel | kMbIconInformation | kMbTaskModal);
    if (answer == kIdCancel) Fail(kDosVolumeNotGiven);
    if (FILE* file = OpenVolume(name)) return file;
  }
}

// Copies the data part of volume 1 (open in files.current) and of each
// further volume into the joined-data file, until the copied count reaches
// the total after a volume. The last volume stays open.
void JoinVolumes(const BackupSet& set, int32_t total, OpenFiles& files) {
  const bool onFloppy = IsOnFloppyDrive(set.basePath);
  char buffer[kCopyBufferSize];
  // 64 bits: the count itself cannot overflow however many volumes come.
  int64_t copied = 0;
  for (int volume = 1;;) {
    std::fseek(files.current, kDosVolumeHeadSize, SEEK_SET);
    size_t got = 0;
    do {
      got = std::fread(buffer, 1, sizeof buffer, files.current);
      copied += static_cast<int64_t>(got);
      // Joined data with a hole would cut the members at wrong offsets.
      if (std::fwrite(buffer, 1, got, files.joined) != got) Fail(kDosCannotCreate);
    } while (got == sizeof buffer);
    if (!std::feof(files.current)) Fail(kDosVolumeReadError);
    if (copied >= total) {
      if (std::fflush(files.joined) != 0) Fail(kDosCannotCreate);
      return;
    }

    files.CloseCurrent();
    ++volume;
    const CString name = DosVolumeName(set.basePath, volume);
    files.current = onFloppy ? AskForVolume(set, volume, name) : OpenVolume(name);
    if (!files.current) Fail(kDosVolumeNotGiven);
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
void CopyMember(FILE* joined, FILE* output, int32_t size) {
  char buffer[kCopyBufferSize];
  int32_t remaining = size;
  while (remaining > 0) {
    const size_t wanted = remaining < kCopyBufferSize ? static_cast<size_t>(remaining) : sizeof buffer;
    const size_t got = std::fread(buffer, 1, wanted, joined);
    if (std::fwrite(buffer, 1, got, output) != got) Fail(kDosCannotCreate);
    remaining -= static_cast<int32_t>(got);
    if (got < wanted) Fail(kDosDataShort);
  }
  // The last bytes are still buffered; they reach the disk here, and not
  // unseen when the file is closed.
  if (std::fflush(output) != 0) Fail(kDosCannotCreate);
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
    if (!IsPlainOutputName(member.outputName)) Fail(kDosCannotCreate);
    files.current = platform::OpenTempWrite(tempDir + member.outputName);
    if (!files.current) Fail(kDosCannotCreate);
    if (std::fseek(files.joined, member.offset, SEEK_SET) != 0) Fail(kDosDataShort);
    CopyMember(files.joined, files.current, member.size);
    result += member.resultBit;
  }
  return result;
}

int Convert(const char* basePath, OpenFiles& files) {
  const BackupSet set = NameSet(basePath);
  DosMemberTable members = MakeDosMemberTable(set.year, set.month);

  const CString firstVolume = DosVolumeName(set.basePath, 1);
  if (!platform::Exists(firstVolume)) Fail(kDosFirstVolumeMissing);
  files.current = platform::OpenRead(firstVolume);
  if (!files.current) Fail(kDosFirstVolumeUnreadable);
  const int32_t total = ReadDirectory(files.current, members);

  const CString tempDir = TempDir();
  const CString joinedPath = tempDir + kJoinedDataName;
  files.joined = platform::OpenTempWrite(joinedPath);
  if (!files.joined) Fail(kDosCannotCreate);

  JoinVolumes(set, total, files);
  const int result = ExtractMembers(members, tempDir, files);

  files.CloseCurrent();
  files.CloseJoined();
  platform::RemoveFile(joinedPath);
  return result;
}

}  // namespace

int ZwDosToWin(const char* basePath) {
  OpenFiles files;
  try {
    return Convert(basePath, files);
  } catch (int code) {
    // Everything written so far stays in the temporary directory.
    files.CloseCurrent();
    files.CloseJoined();
    return code;
  }
}

}  // namespace vamor
