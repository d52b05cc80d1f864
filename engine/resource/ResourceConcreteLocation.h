#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/DateStamp.h"
#include "resource/ResourceLogicalLocation.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"  // DataStreamCacheMode

class MetaClassDescription;
class VHArchive2;

// Which registry list a concrete location joins. Every kind of location joins list 1; list 0 is searched
// by Find and GetLocations only.
enum ResourceLocationList : int32_t {
    eResourceLocationList_Other = 0,
    eResourceLocationList_Main = 1,
};

// What a location reports about one resource. Each kind fills what it knows and leaves the rest.
struct ResourceInfo {
    uint64_t mSize = 0;
    // Offset of the resource within the file that stores it: 0 for a file of its own.
    uint64_t mOffset = 0;
    // Stored values of an archive entry (the first is the entry's, the second 0); 0 elsewhere.
    uint32_t mEntryValue = 0;
    uint32_t mEntryValue2 = 0;
    // The stream source type, -1 when not known.
    int32_t mSourceType = -1;
    DateStamp mCreationTime;
    DateStamp mModificationTime;
};

// The base of every location that holds resources itself: folders, archives, bundles, lazy placeholders.
// A concrete location is also a logical location: other locations can be mapped into it as member sets,
// and a lookup asks those before the location's own resources.
//
// Every concrete location is entered in a process-wide registry from construction to destruction, through
// which it is found by name (Find) or by its own address (FindLocationByResourceAddress). References
// (Ptr<ResourceConcreteLocation>) mark use, never ownership: a location is deleted only explicitly,
// normally by ResourceLogicalLocation::Shutdown.
//
// Locking: the registry lock is taken before the location lock of the logical layer. Find,
// FindLocationByResourceAddress, GetLocations, GetResourceNames and the map forms of GetResources hold it.
// The lookup (LocateResource) does not: it reads no registry state, and each kind guards its own
// contents, so lookups on many threads do not wait on one another.
class ResourceConcreteLocation : public ResourceLogicalLocation {
public:
    static constexpr char kMetaTypeName[] = "ResourceConcreteLocation";

    ~ResourceConcreteLocation() override;

    using ResourceLogicalLocation::GetResources;
    // The names of the location's own resources (as symbols) that match the mask; true on success.
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override = 0;
    // The member sets' holders first, then every own resource whose name is not yet a key, with this
    // location (or its child address) as the value. Always true.
    bool GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders, const StringMask* mask) override;
    bool GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) override;
    // The name texts of the location's own resources (not those of its sets). Always true.
    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    // A location of the member sets that holds the name, else this location when it holds it, else null.
    Ptr<ResourceConcreteLocation> LocateResource(const Symbol& name) override;
    Ptr<ResourceConcreteLocation> LocateResourceWhere(const Symbol& name, HolderFilter accept) override;

    // The location's own address.
    virtual ResourceAddress GetResourceAddress() const = 0;
    virtual bool HasResource(const Symbol& name) = 0;
    virtual ResourceAccessType GetAccess(const Symbol& name) = 0;
    virtual bool SetAccess(const Symbol& name, ResourceAccessType access) = 0;
    virtual bool Lock(const Symbol& name) = 0;
    virtual bool Unlock(const Symbol& name) = 0;
    virtual bool GetResourceInfo(const Symbol& name, ResourceInfo& info) = 0;
    // The resource's name text; empty when the name is not held.
    virtual String GetResourceName(const Symbol& name) = 0;
    // A stream over the resource; null on failure.
    virtual Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) = 0;
    virtual bool Delete(const Symbol& name) = 0;
    // Renames are refused: false.
    virtual bool Rename(const Symbol& name, const String& newName);
    // Caching is an archive's business: ignored here.
    virtual void SetCachingMode(DataStreamCacheMode mode);
    virtual bool IsCaching();
    // Open and Delete for a name a caller wrote: in a folder the folder judges the text
    // (ResourceDirectory::OpenResourceNamed), elsewhere the location (MayTakeName); a name that would reach a
    // file of another text reaches nothing.
    Ptr<DataStream> OpenNamed(const String& name, ResourceAccessType access, ResourceOpenType openType);
    bool DeleteNamed(const String& name);
    // Creates the named resource (emptying one that exists) and answers a stream to write it; null on
    // failure. Callers use Create.
    virtual Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType access) = 0;

    // The public way to create a resource in any location: InternalCreate, then the cached handle made for
    // the name before the resource existed is refreshed (RefreshHandlesOf).
    Ptr<DataStream> Create(const String& name, ResourceAccessType access);
    // What Create does once the resource exists: a handle made for the name before the resource existed
    // finds it from now on. For code that makes a resource another way (a replacement file, for one).
    void RefreshHandlesOf(const String& name);

    // Names from outside (a server's answer or manifest, a script's argument, a save, a game folder) are
    // judged by the key that finds their file. That key is the symbol, the CRC-64 of the case-folded name:
    // linear, so a few characters of any name can be solved to give it any symbol, and a name that passes
    // every test of its text could still reach another file.
    //
    // Whether a name may be taken for the resource its symbol finds here: false for a twin of one of the
    // engine's own files (IsEngineFileTwin) and for a symbol the location holds under another text (letter
    // case aside); true for a name not held yet.
    bool MayTakeName(const String& name);
    // The same judgement against `held`, the text a holder keeps under the name's symbol (empty for none).
    static bool MayTakeNameHeldAs(const String& name, const String& held);
    // Whether the symbol is that of one of the engine's own files of the user's folder: the preferences
    // "prefs.prop", the credential store "vhcd.prop" and its kept-aside copy "vhcd.prop.bad", the event
    // log's delete list "elfdl.prop" (any letter case, as symbols are).
    static bool IsEngineFileSymbol(const Symbol& symbol);
    // Whether a name is one of the engine's own files of the user's folders, the one table every writer of a
    // name from outside asks (scripts, downloaded documents, cloud answers, manifests): the whole names above
    // by their symbol (a name sharing one's symbol is one of them), and by their text, letters compared
    // without case, the families the engine makes many of: event storage (".estore") and its pages
    // (".epage"), the cloud locations' stored manifests (".mft") and the cloud file manager's deletion
    // markers (kCloudDeletingMarkerPrefix at the start).
    static bool IsEngineFileName(const String& name);
    static bool IsEngineFileName(const char* text, size_t length);
    // The prefix of the empty file in the cloud file manager's working location that marks a file to be
    // deleted at commit.
    static constexpr char kCloudDeletingMarkerPrefix[] = "CLOUDSYNC_DELETING_";
    // Whether the symbol is that of the credential store "vhcd.prop" or its kept-aside copy
    // "vhcd.prop.bad": files no script reads, by name or through a handle found by name.
    static bool IsCredentialStoreSymbol(const Symbol& symbol);
    // Whether a name has the symbol of one of those files without being that file (letters compared
    // without case): a name made to collide. No folder lists, makes or replaces one.
    static bool IsEngineFileTwin(const String& name);

    // Which of the engine's own files a file of that text is (EngineFileWriter's kinds, by the table of
    // IsEngineFileName: whole names by symbol, families by the text before any NUL); 0 for any other file.
    static uint32_t EngineFileKindOf(const String& file);
    // The kind of the engine's whole-named file of that symbol ("prefs.prop", "vhcd.prop", ...); 0 for any
    // other symbol (the families are known by their text alone).
    static uint32_t EngineFileKindOfSymbol(const Symbol& symbol);

    const ResourceLocationList& GetListKind() const { return mListKind; }

    // The registered location with that name (list 0 first, then list 1, newest first in each), or null.
    static Ptr<ResourceConcreteLocation> Find(const Symbol& name);
    // The location of list 1, newest first, whose own address equals the address; null when none does.
    static Ptr<ResourceConcreteLocation> FindLocationByResourceAddress(const ResourceAddress& address);
    // Adds the names of all registered locations.
    static void GetLocations(Set<Symbol>& names);

    friend void PtrModifyRefCount(ResourceConcreteLocation* location, int delta);

protected:
    // Joins the given registry list; only the kinds' constructors call it.
    ResourceConcreteLocation(const Symbol& name, ResourceLocationList list);

private:
    ResourceConcreteLocation* mpPrevRegistered = nullptr;
    ResourceConcreteLocation* mpNextRegistered = nullptr;
    ResourceLocationList mListKind;
    // The reference count, split in stripes: every lookup that finds this location moves it, on any thread,
    // so each thread moves one stripe of its own (a stripe per cache line), and lookups on different threads
    // never write one line. The count is the sum of the stripes; nothing reads it.
    static constexpr int kCountStripes = 8;
    struct alignas(64) CountStripe {
        std::atomic<int32_t> mValue{0};
    };
    CountStripe mConcreteRefCount[kCountStripes];
};

// The engine's own writers of its own files say so. While one lives on a thread, the folders let that
// thread make, replace, empty and delete the engine files of its kinds (ResourceConcreteLocation::
// EngineFileKindOf); without one, a folder refuses every such write, whoever asks and whatever text
// reached the file, so a name from a script, a server or a save never writes or deletes one. Writers nest;
// an inner one adds its kinds. A write that finishes later (a save's commit on a completion) takes the
// kinds its start held (Held) and says so again around the finish.
class EngineFileWriter {
public:
    enum Kind : uint32_t {
        kPreferences = 1u << 0,   // "prefs.prop"
        kCredentials = 1u << 1,   // "vhcd.prop", "vhcd.prop.bad"
        kDeleteList = 1u << 2,    // "elfdl.prop"
        kEventStorage = 1u << 3,  // ".estore", ".epage"
        kCloud = 1u << 4,         // ".mft", the deletion markers
        kAll = kPreferences | kCredentials | kDeleteList | kEventStorage | kCloud,
    };
    explicit EngineFileWriter(uint32_t kinds);
    ~EngineFileWriter();
    EngineFileWriter(const EngineFileWriter&) = delete;
    EngineFileWriter& operator=(const EngineFileWriter&) = delete;

    // The kinds the calling thread's writers hold now.
    static uint32_t Held();
    // Sets the kinds the calling thread holds and answers those it held: a script run holds none, whatever
    // the engine code around it holds, and gets them back when it ends (ScriptLimits::Run).
    static uint32_t Exchange(uint32_t kinds);
    // Whether the calling thread may write (make, replace, empty, delete) the file of that text: true for
    // a file that is none of the engine's own, and for one of a kind a live writer of this thread holds.
    static bool MayWrite(const String& file);

private:
    uint32_t mOuter;
};

// The engine's own code that reads its own files says so, as its writers do. While one lives on a thread,
// the folders open, describe and list to that thread the engine files of its kinds (a writer's kinds count
// too); to every other thread such a file is not there: not found, not listed, not opened, so no name, handle,
// parent list, copy or load from outside ever reads one. A type whose objects are such files (the event
// storage and its pages) declares its kinds once (DeclareType), and a load of an object of that type reads
// with them, whoever asked for it: the file's own code is the type's loader.
class EngineFileReader {
public:
    explicit EngineFileReader(uint32_t kinds);
    ~EngineFileReader();
    EngineFileReader(const EngineFileReader&) = delete;
    EngineFileReader& operator=(const EngineFileReader&) = delete;

    // The kinds the calling thread may read now: its readers' and its writers'.
    static uint32_t Held();
    // Whether the calling thread may read (open, describe, list, find) the file of that text.
    static bool MayRead(const String& file);
    // The same for a file a folder lists under that symbol (its text's own): nothing allocated, for the
    // folders' lookups.
    static bool MayReadListed(const Symbol& symbol, const String& file);
    // The objects of the type are engine files of those kinds; at most eight types.
    static void DeclareType(const MetaClassDescription* type, uint32_t kinds);
    // The kinds a type declared; 0 for every other type.
    static uint32_t KindsOfType(const MetaClassDescription* type);

private:
    uint32_t mOuter;
};

class ResourceLocationUtil {
public:
    // Copies every resource of the source into the destination, in ascending name order (each through
    // WriteResource), and answers the number copied: those of which every byte arrived, empty ones
    // included. A resource that cannot be opened or written is skipped and keeps its old contents in the
    // destination. With removeOthers, every resource the destination held before whose name the source
    // does not hold is deleted afterwards.
    static int CopyAllResources(const Ptr<ResourceConcreteLocation>& destination,
                                const Ptr<ResourceConcreteLocation>& source, bool removeOthers);
    // Writes `size` bytes of `source` from its start as the named resource of the location; true only when
    // every byte arrived. In a folder (ResourceConcreteLocation_Directory::FolderOf) the bytes go to a
    // temporary file that replaces the resource only when complete, so a failed write leaves the folder as
    // it was, and handles made for a new name find it afterwards (as after Create). Other kinds of location
    // cannot replace a resource: it is opened emptied (or created) and written in place. A name the location
    // may not take (MayTakeName: its symbol held under another text, an engine file's twin) writes nothing.
    static bool WriteResource(const Ptr<ResourceConcreteLocation>& location, const String& name, DataStream& source,
                              uint64_t size);

    // Archive locations (ResourceConcreteLocation_Archive.h), found by the archive file's name. The
    // first archive location, in the order of creation, whose archive name equals the text exactly
    // (same bytes, case respected); null when none does.
    static Ptr<ResourceConcreteLocation> FindArchive(const String& archiveName);
    // Adds the archive name of every archive location that the mask matches.
    static void FindArchives(Set<String>& names, const StringMask& mask);
    // The archive of an archive location; null for any other location or null.
    static VHArchive2* GetArchive(const Ptr<ResourceConcreteLocation>& location);
    // Loads a new archive from the stream into an archive location and answers it; null, with the
    // location unchanged, for another kind of location or a stream that holds no archive. The flags and
    // the cache mode stay as they are.
    static VHArchive2* UpdateArchive(const Ptr<ResourceConcreteLocation>& location, const Ptr<DataStream>& stream);
};
