#pragma once

#include <cstdint>

#include "foundation/text/String.h"

class ResourceConcreteLocation;
class ResourceDirectory;

// How much the game may add to the user's writable folders (ResourceFolderRoots, Use::kWrite) in one run,
// in bytes and in files, so that a game's scripts cannot fill the disk: copies, created and saved
// resources, saved games and the preferences all land there. What is counted is the net change the
// folder writes make while the process runs: a file put in place counts its size less that of the file
// it replaces, and one file when there was none; a file created empty counts one file (less the bytes it
// emptied); a folder made counts one file; a deleted file gives its size and its file back. Folders
// outside the user's are not counted.
//
// The folders' own writes (ResourceDirectory_Posix: CommitReplacement, CreateResource, DeleteResource, the
// folders made with ResourceDirectory::Create) pass ChargeWrite (ChargeFolder), the one check, and Credit; ResourceDirectory::ReplaceResource and the saves ask
// MayWrite first, so that nothing is assembled or written out for a change that would be refused. A change that would take the count past either limit is refused: the write
// fails with what was there unchanged (a replacement's temporary file is removed, an existing file is
// never emptied), the console's category is set to "ScriptError" (the failing script's report), and one
// line goes to the console and the standard error when refusals begin; a write let through afterwards
// ends them. Thread-safe (one leaf lock): saves complete on job threads.
class UserFolderBudget {
public:
    // The limits' defaults and bounds: a game writes its own preferences, so the bounds are the real limit.
    static constexpr int kDefaultMegabytes = 2048;
    static constexpr int kMinMegabytes = 1;
    static constexpr int kMaxMegabytes = 16384;
    static constexpr int kDefaultFiles = 10000;
    static constexpr int kMinFiles = 10;
    static constexpr int kMaxFiles = 100000;
    // The preference keys (an int or a float), read with the script budgets (ScriptLimits::ReadPreferences).
    static constexpr const char* kBytesKey = "Script Disk Budget MB";
    static constexpr const char* kFilesKey = "Script Disk Budget Files";

    // The limits as they are (no bounds applied: callers clamp).
    static void SetLimits(int64_t bytes, int64_t files);
    static int64_t GetByteLimit();
    static int64_t GetFileLimit();
    // What this run has added so far (negative when more was deleted than written).
    static int64_t GetAddedBytes();
    static int64_t GetAddedFiles();
    // Refusals so far.
    static int64_t GetRefusals();
    // Forgets what was added and the refusals, and restores the default limits (tests).
    static void Reset();

    // Whether the folder lies inside one of the user's writable folders, where the budget counts.
    static bool Counts(const ResourceDirectory& folder);

    // A change to the folders: bytes and files added (negative: freed).
    struct Change {
        int64_t mBytes = 0;
        int64_t mFiles = 0;
    };
    // The one check. Writing `size` bytes as the named file of the folder (0 for a file created or emptied)
    // changes it by those bytes less the bytes of the file it replaces, and by one file when there is none:
    // that change is admitted and counted (into `charged`, for a Credit should the write fail after all),
    // or refused (false) with the reports above. Always admitted outside the user's folders (nothing
    // counted) and when the change adds nothing.
    static bool ChargeWrite(ResourceDirectory& folder, const String& name, uint64_t size, Change* charged);
    // Gives back a change: a charge whose write failed after all, or what a deleted file held.
    static void Credit(const ResourceDirectory& folder, const Change& change);
    // Whether writing `size` bytes as the named resource of the location would be admitted now, without
    // counting it (a save asks before it assembles anything); a refusal reports as ChargeWrite does. True
    // for a location that is no folder.
    static bool MayWrite(ResourceConcreteLocation* location, const String& name, uint64_t size);
    static bool MayWrite(ResourceDirectory& folder, const String& name, uint64_t size);
    // A folder about to be made at `path` counts one file (ChargeFolder: admitted, or refused with the
    // reports above); CreditFolder gives it back when it was not made after all.
    static bool ChargeFolder(const String& path);
    static void CreditFolder(const String& path);
};
