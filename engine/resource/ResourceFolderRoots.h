#pragma once

#include "foundation/text/String.h"

class ResourceConcreteLocation;

// The folders of the file system that a game's data and scripts may reach: the game-data folders the
// application mounts, which may be read, and the user's own folders (user data, temporary files), which
// may also be written. A game folder may be hostile (a mod, a download, a damaged install), so a folder
// that data or a script names (a descriptor's folder, a location made or injected by a script) is taken
// only when it lies inside one of these roots once ".", ".." and symbolic links are resolved; writes and
// deletes asked for by scripts go only to folders inside a writable root.
//
// Only engine code adds roots: the resource framer for the folders the platform (or a download or cloud
// service) queues, the resource finder for the user and temporary locations. Roots are forgotten with
// the folder registry (ResourceDirectory::Shutdown). Thread-safe (one leaf lock).
class ResourceFolderRoots {
public:
    enum class Use { kRead, kWrite };

    // Enters an existing folder as a root for `use` (kWrite roots may also be read; entering a folder
    // again keeps the wider use). False, with nothing entered, when the folder cannot be resolved.
    static bool Add(const String& folder, Use use);
    static void Clear();

    // The folder the path names with every link, "." and ".." resolved (ending in "/"), when it lies
    // inside a root that allows `use`; empty otherwise (also for an empty text or one holding a zero
    // byte). A relative path is taken from the working folder, as opening it would. A folder that does not exist yet resolves through its deepest existing
    // parent; the part of the path below that may hold no "." or ".." part.
    static String Resolve(const String& path, Use use);
    static bool IsInside(const String& path, Use use) { return !Resolve(path, use).empty(); }

    // Whether scripts may write and delete resources in the location: a folder location (or a lazy one
    // standing for it) whose folder lies inside a writable root, with no folder below the root named as one
    // of the engine's files by its text (ResourceConcreteLocation::IsEngineFileName: the cloud's manifests
    // are kept in ".mft/"). Other kinds (archives, bundles, logical
    // locations) answer through their own writes and deletes: true here.
    static bool MayScriptWrite(ResourceConcreteLocation* location);
    // Whether the location is a folder location (or a lazy one standing for it) whose folder lies inside a
    // writable root: one a script or a server writes (the user's folders, the temporary one, and every
    // folder below them: the cloud's, the downloaded file systems'). False for every other kind. Judged
    // once per folder location and change of the roots, so the resource finder asks it on every lookup.
    static bool IsWritableFolder(ResourceConcreteLocation* location);
    // Whether the folder at `path` (an existing one) is a writable root or lies below one, judged by the
    // folders themselves: the folder and each folder above it, up to the file system's root, is compared
    // by device and inode with the writable roots, so no spelling of the path (a link, a second mount of
    // the same folder, a root reached under another name) hides it. The text of the resolved path is
    // asked too (Resolve). False for a path that names no folder.
    static bool IsUnderWritableRoot(const String& path);
};
