// What the module keeps from one call to the next, in one place: the DLL
// holds exactly one static ModuleState (exports.cpp), constructed at load and
// destroyed at unload, and hands its parts to the calls that use them.
#pragma once

#include "archive/archive_state.h"
#include "windows/dialogs/folder_browser.h"

namespace vamor {

struct ModuleState {
  FolderBrowserState folderBrowser;  // FolderDialog's initial folder
  ArchiveStorage archive;            // the backup pair's codec storage, and each direction's state
};

}  // namespace vamor
