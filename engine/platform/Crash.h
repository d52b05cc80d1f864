#pragma once

#include "foundation/text/String.h"

// Crash dumps: a fatal signal writes a dump into the "Dumps/" folder of the user's folder (see
// platform/posix/CrashHandler.h for what a dump holds), and each start keeps only the three newest.
namespace Crash {
// Prunes the dumps, makes the dump folder (mode 0700, parents included) and, unless a debugger is
// attached, installs the crash handler there. Reports nothing.
void InitializeCrashHandlers();
// Deletes all but the three newest dumps of the dump folder.
void PruneCrashDumps();

// The user's folder, ending in '/': set by the shell; until then $XDG_DATA_HOME/Vornholm/, else
// $HOME/.local/share/Vornholm/, else the empty text (the working folder).
String GetUserFolder();
void SetUserFolder(const String& folder);

// The forms above on an explicit folder, for the shell and the tests. `debuggerActive` stands for the
// platform's question; returns whether the handler was installed.
bool InitializeCrashHandlersIn(const String& userFolder, bool debuggerActive);
// Prunes the "*.dmp" files of `dumpFolder` to the three newest by modification second; of equal
// seconds the one listed first counts as newer. Other files, and names merely containing ".dmp", stay.
void PruneCrashDumpsIn(const String& dumpFolder);
}  // namespace Crash

// Installs the crash handler writing into `folder`; returns whether it was installed.
bool Apple_InitializeBreakpad(const char* folder);
