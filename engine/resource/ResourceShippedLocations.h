#pragma once

#include "resource/ResourceConcreteLocation.h"

// The locations that hold the game's own shipped data: the game-data folders and archives that the
// resource set-up mounts. User, temporary, cache, cloud, synced and downloaded locations are never
// shipped, whatever their priority in the search graph. Code that must only read the game's own files
// (scripts above all, which run with the full standard Lua libraries) looks names up here, so nothing
// outside the shipped sets can shadow a shipped file.
//
// A folder location over a folder scripts or servers write (ResourceFolderRoots::IsWritableFolder: the
// user's and temporary folders and all below them) is never shipped, even when entered: Locate passes over
// it and IsShipped answers false for it.
//
// Entries are concrete-location names; a location deleted after it was entered is skipped. Thread-safe
// (one leaf lock); lookups ask the locations with no lock held.
class ResourceShippedLocations {
public:
    // Enters a shipped location (again: only its priority changes). Higher priorities are searched
    // first; equal priorities in the order they were entered.
    static void Add(const Symbol& locationName, int priority);
    static void Remove(const Symbol& locationName);
    static void Clear();
    static bool IsShipped(const Symbol& locationName);

    // The first shipped location that holds the name, or null.
    static Ptr<ResourceConcreteLocation> Locate(const Symbol& name);
    // The same for a name's text: the first shipped location that holds its symbol, only when it holds it
    // under that text (letter case aside, as every location's names are); null when it keeps another text
    // under it, so a name made to share another file's symbol never reads that file.
    static Ptr<ResourceConcreteLocation> Locate(const String& name);
    // Whether the location holds the name's symbol under that text (letter case aside).
    static bool HoldsAsNamed(ResourceConcreteLocation& location, const String& name);
};
