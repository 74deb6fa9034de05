// Recovering a lost game version from the installed files.
//
// The patch server publishes a table from file identification (the game
// executable's build, a blank, the toolset library's full version) to game
// release; the installed files are looked up there and the release found is
// written back to the registry and shown on the main window.
#pragma once

namespace vx {

// True when a release was found for the installed files and written (the
// write's own result is not examined). False when the files cannot be
// identified (quietly), the table cannot be obtained, or it has no entry for
// them, or the entry is not a version number.
bool RestoreGameVersionInfo();

}  // namespace vx
