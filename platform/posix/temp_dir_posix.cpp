// The temporary directory on POSIX: $TMPDIR when set, otherwise a private
// per-user directory /tmp/vamor-UID/. The module's temporary files have fixed
// names, so in the shared /tmp they live in a directory only this user can
// enter; a directory of that name that is a link, belongs to someone else or
// is open to others is refused rather than used.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/posix/private_temp_dir.h"

namespace vamor::platform {
namespace {

bool CopyWithSeparator(const char* dir, char* buf, unsigned size) {
  const size_t length = std::strlen(dir);
  const bool needSeparator = length == 0 || dir[length - 1] != kPathSeparator;
  const size_t total = length + (needSeparator ? 1 : 0);
  if (total + 1 > size) return false;
  std::memcpy(buf, dir, length);
  if (needSeparator) buf[length] = kPathSeparator;
  buf[total] = '\0';
  return true;
}

bool IsPrivateDirectory(const char* dir) {
  struct stat st;
  if (lstat(dir, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool PrivateTempDir(const char* parent, char* buf, unsigned size) {
  char dir[4096];
  const int length =
      std::snprintf(dir, sizeof dir, "%s/vamor-%lu", parent, static_cast<unsigned long>(geteuid()));
  if (length < 0 || static_cast<size_t>(length) >= sizeof dir) return false;
  if (mkdir(dir, 0700) == 0) {
    // The umask may have taken bits away; the owner needs all three.
    if (chmod(dir, 0700) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  if (!IsPrivateDirectory(dir)) return false;
  return CopyWithSeparator(dir, buf, size);
}

bool GetTempDir(char* buf, unsigned size) {
  const char* fromEnvironment = std::getenv("TMPDIR");
  if (fromEnvironment && *fromEnvironment) return CopyWithSeparator(fromEnvironment, buf, size);
  return PrivateTempDir("/tmp", buf, size);
}

}  // namespace vamor::platform
