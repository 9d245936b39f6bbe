// A run's scratch folders and files, on every system: named with the run's
// tag, registered for the interrupt while they are the run's, removed when
// their owner goes unless kept (staging.h); the calls below them are the
// system's (scratch_system.h).
#include "fileio/files.h"
#include "fileio/leftovers.h"
#include "fileio/paths.h"
#include "fileio/scratch_system.h"
#include "fileio/staging.h"

namespace vamor::fileio {

std::string LockPathFor(const std::string& base) { return JoinPath(DirName(base), "." + BaseName(base) + ".lock"); }

ScratchFolder::~ScratchFolder() { Remove(); }

bool ScratchFolder::Create(const std::string& parent, const std::string& prefix) {
  // An interrupt between the making and the registering would leave it behind.
  const SignalsHeld held;
  // The owner's tag in the name: a later run knows the leftovers of a dead one.
  std::string path;
  if (!MakeTaggedFolder(JoinPath(parent.empty() ? "." : parent, prefix + TagOf(ThisRun()) + "-"), &path, &m_error)) {
    return false;
  }
  m_path = path;
  m_slot = RegisterScratch(true, m_path);
  return true;
}

void ScratchFolder::Keep() {
  UnregisterScratch(&m_slot);
  m_path.clear();
}

FileError ScratchFolder::MoveInto(const std::string& dir) {
  const SignalsHeld held;
  const std::string moved = JoinPath(dir, BaseName(m_path));
  if (FileError synced = SyncFolder(m_path); synced.failed()) return synced;
  if (FileError renamed = RenameFolder(m_path, moved); renamed.failed()) return renamed;
  UnregisterScratch(&m_slot);
  m_path = moved;
  m_slot = RegisterScratch(true, m_path);
  return {};
}

void ScratchFolder::Remove() {
  if (m_path.empty()) return;
  RemoveFolderNow(m_path);
  Keep();
}

ScratchFile::~ScratchFile() {
  if (!m_path.empty()) RemoveFileNow(m_path);
  UnregisterScratch(&m_slot);
}

bool ScratchFile::Create(const std::string& dir, const std::string& name) {
  const SignalsHeld held;
  std::string path;
  if (!MakeTaggedFile(JoinPath(dir.empty() ? "." : dir, "." + name + ".vamor-" + TagOf(ThisRun()) + "-"), &path,
                      &m_error)) {
    return false;
  }
  m_path = path;
  m_slot = RegisterScratch(false, m_path);
  return true;
}

void ScratchFile::Keep() {
  UnregisterScratch(&m_slot);
  m_path.clear();
}

}  // namespace vamor::fileio
