#pragma once

// The one judgement of every script function that writes, creates, copies onto, saves or deletes a resource
// by name (Create, Save, ResourceCopy, ResourceDelete, FileCopy, FileDelete, and the downloaded documents a
// script saves as property sets). A game's scripts may be hostile, and a name is judged by the file it
// reaches: its symbol, the key a folder finds the file by, as well as its text.
//
// Each refusal prints one console line, "<function>: refused \"<name>\": <why>", and leaves the console's
// category at "ScriptError" (the line first: printing clears the tags), so a caller that was refused reports
// nothing more.

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class HandleObjectInfo;
class ResourceConcreteLocation;

namespace ScriptWrites {

// Whether a name is one no script writes wherever it would land (refused: true, after the line): a name
// holding a NUL (its symbol and every folder's lookup stop there, at another text's file), one of the
// engine's own files (ResourceConcreteLocation::IsEngineFileName: the whole names by their symbol, the
// families by their text) or a file start-up reads (StartupFiles::IsStartupFileName: the game's scripts and
// preferences, which a file of the user's folder would shadow at the next start).
bool RefuseName(const char* function, const String& name);

// Whether a script may write the named resource into the location: a folder inside the user's folders
// (ResourceFolderRoots::MayScriptWrite) and a name MayTakeName lets pass. False after the line.
bool MayWrite(const char* function, ResourceConcreteLocation* location, const String& name);

// Whether a name from outside may become a file of the location: a name RefuseName lets pass, and the file
// its symbol finds there, if any, that name's own (ResourceConcreteLocation::MayTakeName), as is the file
// the resource finder finds first by that symbol (a name sharing another file's symbol would hide it).
// False after the line.
bool MayTakeName(const char* function, ResourceConcreteLocation& location, const String& name);

// Whether a script may save or delete through the record of a handle it gave: `text` is the resource name
// the script wrote (empty for a handle given as a table or a symbol). The record's symbol is no engine or
// start-up file's, the name its location holds under that symbol passes RefuseName, a stored resource lies
// in the user's folders, and the script's text is the name held (letters aside from case): a name made to
// share a held file's symbol reaches that file, never through a script. A record held only in memory has
// nothing on disk and passes on the name checks alone. False after the line.
bool MayWriteThrough(const char* function, HandleObjectInfo* info, const String& text);

}  // namespace ScriptWrites
