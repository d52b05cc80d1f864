#pragma once

#include <string>

// What the shell can tell about a game data folder before the engine starts (and before it makes any user
// folder): the engine runs the boot script "_boot.lua" from the folders that hold resource descriptors
// ("_resdesc_*.lua"), and loads only enciphered scripts. The folder and its sub-folders are searched.
// Refused: a folder with neither a boot script nor a descriptor, and a boot script or descriptor that is
// not enciphered, is a compiled chunk while compiled chunks are not allowed
// (ScriptManager::AllowCompiledChunks), or does not compile once deciphered (damaged). A folder with
// descriptors but no boot script file passes (a descriptor may mount an archive that holds it). Answers the
// empty text when the folder passes, else one line saying why.
std::string CheckBootScript(const std::string& folder);
