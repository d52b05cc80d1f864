#pragma once

#include <sys/stat.h>

#include "foundation/threads/CriticalSection.h"
#include "resource/ResourceDirectory.h"

// This platform's folder object. It keeps no descriptor while idle (a game may have thousands of
// folders): each use opens the folder (or borrows the one a hold keeps open, checked the same way when the
// hold began), checks that it is still the folder the object was made over (its
// device and inode), reaches the file relative to it (openat and friends, never following a symbolic link)
// and closes it again, so a name can never lead out of the folder. The listing (files by the symbol of their
// names, sub-folders by name) is a snapshot taken when the object is made and changed only by CreateResource,
// CommitReplacement and DeleteResource; a lock of the object guards it, so the object may be used on several
// threads at once.
//
// Only regular files are listed (two names differing only in letter case share a symbol: the first listed
// wins), never one that shares the symbol of one of the engine's own files under another text
// (ResourceConcreteLocation::IsEngineFileTwin). A file's full path (for the address its stream carries) must fit in 1023 bytes; a longer one is
// refused, never cut.
//
// Every write by name is judged here, the one place every road to a file passes: a name whose symbol the
// folder holds under another text (letter case aside) is never made, replaced or committed (the other
// text's file is not reached), and the engine's own files (ResourceConcreteLocation::EngineFileKindOf) are
// made, replaced, opened for writing, emptied and deleted only on a thread whose EngineFileWriter holds
// their kind.
//
// Nor is a file start-up reads (StartupFiles) ever made, replaced or opened for writing in a folder under a
// writable root (the user's folders and all below them): a file there would shadow the game's own at the next
// start. The by-name forms of OpenResource and DeleteResource judge the caller's text here too.
//
// The engine's own files are opened, described, found and listed only to a thread whose EngineFileReader (or
// EngineFileWriter) holds their kind: to every other they are not there.
//
// A folder of another game (eResourceFolder_OtherGame) neither lists nor opens, makes or replaces that
// game's credential store ("vhcd.prop", "vhcd.prop.bad") or preferences ("prefs.prop"), in any case.
class ResourceDirectory_Posix : public ResourceDirectory {
public:
    static constexpr size_t kMaxFullPath = 1023;

    ~ResourceDirectory_Posix() override;

    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    bool GetSubDirectories(Set<String>& paths, const StringMask* mask) override;
    // `found` is not written.
    bool HasResource(const Symbol& name, String* found) override;
    // 3 for a listed file, 0 otherwise: file permissions are not consulted.
    ResourceAccessType GetAccess(const Symbol& name) override;
    // Changes nothing; true for a listed file.
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    // The file's size for a listed file that can be examined.
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Removes the file and its entry; false (listing unchanged) when it is not listed or cannot be removed.
    bool DeleteResource(const Symbol& name) override;
    // Creates or empties the file (0600 in a user-data folder, 0666 otherwise, before the umask) and lists
    // it once the open succeeded. A listed file whose name differs only in letter case is the one opened;
    // a name that shares a listed file's symbol under another text, or an engine file's
    // (ResourceConcreteLocation::MayTakeNameHeldAs), is refused. A refused name or a failed open lists
    // nothing.
    Ptr<DataStream> CreateResource(const String& name, ResourceAccessType access) override;
    // The temporary file is a hidden file of the folder, made with the mode CreateResource gives; the commit
    // renames it over the file (a listed file whose name differs only in letter case is the one replaced)
    // and lists it. Both refuse the names CreateResource refuses.
    Ptr<DataStream> CreateReplacement(const String& name, String& tempPath) override;
    bool CommitReplacement(const String& tempPath, const String& name) override;
    Ptr<DataStream> OpenResource(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) override;
    // The text is judged against the listed text of its symbol under the listing lock, where the file is
    // reached.
    Ptr<DataStream> OpenResourceNamed(const String& name, ResourceAccessType access, ResourceOpenType openType) override;
    bool DeleteResourceNamed(const String& name) override;
    // The held descriptor is closed once the last hold has ended and no use still borrows it.
    void HoldFolder() override;
    void ReleaseFolder() override;

private:
    friend class ResourceDirectory;
    ResourceDirectory_Posix(const String& path, const struct stat& identity, ResourceFolderUse use);

    // The folder, open for one use (the held one while a hold lasts); not open when it cannot be opened or
    // is no longer the same folder.
    class Folder {
    public:
        explicit Folder(const ResourceDirectory_Posix& directory);
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        bool Open() const { return mDescriptor >= 0; }
        int Descriptor() const { return mDescriptor; }

    private:
        const ResourceDirectory_Posix* mpBorrowedFrom = nullptr;
        int mDescriptor;
    };

    // The folder opened and checked to be the one the object was made over; -1 otherwise.
    int OpenSameFolder() const;
    // The held descriptor, counted as borrowed; -1 while none is held.
    int BorrowHeld() const;
    void ReturnHeld() const;

    // OpenResource and DeleteResource of the listed file of the symbol; with a text, only when the text may
    // take that file (MayTakeNameHeldAs).
    Ptr<DataStream> OpenListed(const Symbol& name, const String* text, ResourceAccessType access,
                               ResourceOpenType openType);
    bool DeleteListed(const Symbol& name, const String* text);
    // Whether a file of that text is one start-up reads (StartupFiles) and this folder lies under a writable
    // root (ResourceFolderRoots::IsUnderWritableRoot): a script or a server writes there, so no such file
    // is made, replaced or written there.
    bool IsStartupFileOfAWritableFolder(const String& file) const;
    // Opens a listed or new file relative to the folder; null on failure.
    Ptr<DataStream> OpenFile(const String& name, ResourceAccessType access, int32_t createType);

    dev_t mDevice;
    ino_t mInode;
    ResourceFolderUse mUse;
    CriticalSection mListingLock;
    // Guards the three below; taken after the listing lock where both are held.
    mutable CriticalSection mHoldLock;
    mutable int mHeldDescriptor = -1;
    mutable int32_t mHolds = 0;
    mutable int32_t mBorrows = 0;
    Map<Symbol, String> mFiles;
    Set<String> mSubDirectories;
};
