#pragma once

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

// The files start-up and the script loader read as code and configuration: ".lua" scripts, every "_res*"
// name (the framer mounts a resource set for any of them, among them the "_resdesc_*" descriptions), and
// the project's preferences "project.prop",
// "project_*.prop", "tool.prop" and "game_prefs.prop". They come only from the game's own sets, never from
// a folder a script or a server writes (the user's, the temporary one), so nothing written there from
// outside takes such a name: a script's write, a downloaded document, a cloud answer, a SyncFs manifest.
//
// The user's preferences "prefs.prop" are not among them: start-up reads them from the user's folder, where
// the engine itself keeps them; they are one of the engine's own files
// (ResourceConcreteLocation::IsEngineFileSymbol), and the keys that choose the back end are never taken
// from them.
namespace StartupFiles {

// Whether a name is a start-up file: by its text before any NUL, as a folder finds it (letter case aside:
// ".lua" at its end, "_res" at its start, "project.prop", "project_" with ".prop" at its end, "tool.prop",
// "game_prefs.prop"), or by its symbol, the key a folder finds a file by, when that is the symbol of a
// start-up file start-up looks for by name (IsStartupFileSymbol): a name made to collide with one is found
// where that one is looked for.
bool IsStartupFileName(const String& name);
bool IsStartupFileName(const char* text, size_t length);

// Whether a name begins with "_res" (letter case aside, judged before any NUL): the framer mounts every
// folder holding such a name as a resource set's, and runs those of them that are ".lua" scripts.
bool IsResourceSetName(const String& name);

// Why a start-up name is refused, for the line a refusal prints: a "_res" name for what the framer does with
// it, any other for what start-up reads.
const char* RefusalReason(const String& name);

// Whether a symbol is that of a start-up file start-up looks for by name: "project.prop", "tool.prop",
// "game_prefs.prop", "project_general.prop", "project_gamewindow.prop", "project_language.prop",
// "_project.lua", "_boot.lua". A symbol alone cannot show the other names of the patterns; where the text
// is at hand, IsStartupFileName judges both.
bool IsStartupFileSymbol(const Symbol& symbol);

}  // namespace StartupFiles
