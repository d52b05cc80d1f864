#pragma once

#include <cstdint>

#include "foundation/text/String.h"

class ResourceConcreteLocation;
class ResourceDirectory;

// How much the game's user folders (ResourceFolderRoots, Use::kWrite: the user data and temporary folders)
// may hold, in bytes and in files, whatever earlier starts left there, so that a game's scripts cannot fill
// the disk over many starts: copies, created and saved resources, saved games, the preferences, downloads
// and the engine's own files all land there. Each folder is measured once when the engine enters it as a
// writable root (MeasureFolder: every file its size and one file, every folder below it one file; links
// are not followed); after that every write that changes it is counted: a file put in place counts its
// size less that of the file it replaces, and one file when there was none; a file created empty counts one
// file (less the bytes it emptied); bytes written through a stream of a counted folder count as the file
// grows (ChargeGrowth, asked before the write); a folder made counts one file; a deleted file gives its size
// and its file back. Folders outside the user's are not counted.
//
// The limits: the player's (shell options; the default is sized for a real game's saves) is the ceiling, and
// the game's own preferences may only lower it (ScriptLimits::ReadPreferences), since a game writes its own
// preferences. A folder past its budget at start (or too large to measure) refuses every growth, with one
// line, and keeps every write that replaces a file with one no larger or shrinks one.
//
// The folders' own writes (ResourceDirectory_Posix: CommitReplacement, CreateResource, the streams it opens
// for writing, DeleteResource, the folders made with ResourceDirectory::Create) pass ChargeWrite
// (ChargeFolder, ChargeGrowth), the one check, and Credit; ResourceDirectory::ReplaceResource and the saves
// ask MayWrite first with the size they will write, so that nothing is written out for a change that would
// be refused. A change that would take the count past either limit is refused: the write fails with what
// was there unchanged (a replacement's temporary file is removed, an existing file is never emptied), the
// console's category is set to "ScriptError" (the failing script's report), the failure is kept as the
// write's reason (BundleFile::kRefusedByBudget, so that a save says the budget refused it), and one line
// goes to the console and the standard error at the first refusal of a start for each cause (the bytes, the
// files, a folder too large to measure; ForgetFolders begins the next start), however many follow. Thread-safe (one leaf lock): saves and downloads complete on other threads.
class UserFolderBudget {
public:
    // The limits' defaults and bounds. The default is the ceiling of what a game's preferences may set;
    // only the player raises it, up to the maximum.
    static constexpr int kDefaultMegabytes = 2048;
    static constexpr int kMinMegabytes = 1;
    static constexpr int kMaxMegabytes = 16384;
    static constexpr int kDefaultFiles = 10000;
    static constexpr int kMinFiles = 10;
    static constexpr int kMaxFiles = 100000;
    // Entries a measure looks at, at most: a folder holding more is past every budget.
    static constexpr int64_t kMaxMeasuredEntries = kMaxFiles;
    // The preference keys (an int or a float), read with the script budgets (ScriptLimits::ReadPreferences).
    static constexpr const char* kBytesKey = "Script Disk Budget MB";
    static constexpr const char* kFilesKey = "Script Disk Budget Files";
    // The shell's options that set the player's limits.
    static constexpr const char* kBytesOption = "--disk-budget-mb";
    static constexpr const char* kFilesOption = "--disk-budget-files";

    // The player's limits (callers keep them within the bounds): the budget when the game's preferences
    // ask for nothing less. Kept until Reset.
    static void SetPlayerLimits(int64_t megabytes, int64_t files);
    static int64_t GetPlayerMegabytes();
    static int64_t GetPlayerFiles();

    // The limits in force (no bounds applied: callers clamp).
    static void SetLimits(int64_t bytes, int64_t files);
    static int64_t GetByteLimit();
    static int64_t GetFileLimit();
    // What the counted folders hold: what their measures found and what was written since (the writes alone
    // for a root entered without a measure; negative when more was deleted than written).
    static int64_t GetHeldBytes();
    static int64_t GetHeldFiles();
    // Refusals so far.
    static int64_t GetRefusals();
    // Forgets the counts, the measures and the refusals, and restores the default limits (tests).
    static void Reset();

    // Measures a writable root once: what it holds joins the count (a folder already measured, or inside
    // one, adds nothing; one that holds measured folders adds what lies outside them). A folder holding more
    // than kMaxMeasuredEntries entries, or paths too long to look at, counts as past every budget. The
    // temporary files of saves cut short by a kill (BundleFile::IsStaleTemp: the engine's own names, of a
    // process of this program that is gone) are removed on the way and count nothing.
    static void MeasureFolder(const String& folder);
    // The roots are gone (ResourceDirectory::Shutdown): the counts and measures are forgotten, the limits
    // kept; roots entered again are measured again.
    static void ForgetFolders();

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
    // A file of a counted folder grows by `bytes` through a stream: admitted and counted, or refused (false)
    // with the reports above. CreditGrowth gives back growth that was not written after all.
    static bool ChargeGrowth(const String& name, uint64_t bytes);
    static void CreditGrowth(uint64_t bytes);
    // Gives back a change: a charge whose write failed after all, or what a deleted file held.
    static void Credit(const ResourceDirectory& folder, const Change& change);
    // Whether writing `size` bytes as the named resource of the location would be admitted now, without
    // counting it (a save asks before it writes anything); a refusal reports as ChargeWrite does. True
    // for a location that is no folder.
    static bool MayWrite(ResourceConcreteLocation* location, const String& name, uint64_t size);
    static bool MayWrite(ResourceDirectory& folder, const String& name, uint64_t size);
    // A folder about to be made at `path` counts one file (ChargeFolder: admitted, or refused with the
    // reports above); CreditFolder gives it back when it was not made after all.
    static bool ChargeFolder(const String& path);
    static void CreditFolder(const String& path);
};
