// POSIX only: the private per-user temporary directory behind GetTempDir.
#pragma once

namespace vamor::platform {

// parent + "/vamor-UID/", created with mode 0700 when missing. False when the
// name is a link or no directory, belongs to another user or is open to
// group or others, or the path does not fit into size bytes.
bool PrivateTempDir(const char* parent, char* buf, unsigned size);

}  // namespace vamor::platform
