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

// The system's error number of the last failure to make, write, sync or rename a file above (0 when none
// failed since the last call), cleared by the call. Any thread's failure counts: the writes run on workers.
int TakeLastFailure();

}  // namespace BundleFile
