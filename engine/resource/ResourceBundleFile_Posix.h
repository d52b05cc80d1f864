#pragma once

#include <sys/types.h>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "stream/DataStream.h"

// Replacing a file so that a failed or interrupted write never damages the old one: the new contents go to
// a temporary file in the same folder, are synced to the disk, and only then is the temporary file renamed
// over the old one (and the folder synced, so the rename itself survives a crash).
namespace BundleFile {

// A new empty file in the folder (path ending in "/") whose name is derived from `finalName` (a hidden name
// ending in ".tmp"), made with `mode` before the umask (by default readable and writable by the user only);
// its path goes to `tempPath`. The stream writes every byte it is handed (a short
// write of the system is continued, a failing one fails the transfer) and syncs the file on a request's final
// write, failing the transfer when the sync fails. Null when the file cannot be made.
Ptr<DataStream> CreateTempBeside(const String& folderPath, const String& finalName, String& tempPath,
                                 mode_t mode = 0600);

// Renames the temporary file over `folderPath` + `finalName` and syncs the folder; false when the rename
// failed (the temporary file is then removed and the old file is as it was).
bool CommitTemp(const String& tempPath, const String& folderPath, const String& finalName);

// Removes a temporary file that will not be committed.
void DiscardTemp(const String& tempPath);

// Whether a file's name (no folder) is one of CreateTempBeside's (".NAME.PID-N.tmp") left by a process
// that is gone: its pid is no live process of this program (none at all, or another program's). A write
// cut short by a kill leaves such a file for good; the engine's start removes them from the user's
// folders (UserFolderBudget::MeasureFolder). This process's own and another running copy's are not stale.
bool IsStaleTemp(const char* fileName);

// The system's error number of the last failure to make, write, sync or rename a file above (0 when none
// failed since the last call), or kRefusedByBudget when the user's folders' budget refused a write
// (UserFolderBudget), cleared by the call. Any thread's failure counts: the writes run on workers.
constexpr int kRefusedByBudget = -1;
int TakeLastFailure();
void NoteFailure(int error);

}  // namespace BundleFile
