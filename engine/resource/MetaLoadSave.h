#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "jobs/JobCallbacks.h"
#include "reflection/MetaForward.h"
#include "stream/Blowfish.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

class HandleObjectInfo;
class ResourceConcreteLocation;

// The default Load, Save, AsyncSave and RemoveFromCache operations: the road from a resource name to a
// meta stream and the object's serialization passes, and back.

namespace Meta {

// Argument of Load (25).
struct LoadInfo {
    enum : int { eLocateOnly = 0, eCheckExists = 1, eLoad = 2 };
    // Everything empty; the cipher is the engine's.
    LoadInfo();
    // Whether the resource exists, stored in mbResourceExists: the named location's answer, or, with none
    // named, whether the resource finder locates the name (the location found is stored).
    bool Locate();

    int mLoadMode = eLocateOnly;
    Symbol mResourceName;
    // Where the resource lies; found and stored by Load when empty.
    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<DataStream> mpStream;
    Ptr<Blowfish> mpBlowfish;
    // The object Load created (even when its serialization failed); the caller owns it.
    void* mpObject = nullptr;
    // Stream bytes the object's two passes consumed.
    uint64_t mSerializedSize = 0;
    bool mbResourceExists = false;
};

// Argument of Save (68) and AsyncSave.
struct SaveInfo {
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    Symbol mResourceName;
    // The name as the caller wrote it, when it has one: the save writes that name's file and is refused
    // when the location holds the symbol under another text (letter case aside). Empty: the file the
    // location holds under the symbol (a record found there by it).
    String mResourceText;
    // Required.
    Ptr<ResourceConcreteLocation> mpLocation;
    MetaStreamParams mStreamParams;
};

// Load: mode 0 locates the name (true when found), mode 1 also asks whether the location holds it (true),
// mode 2 reads a new object through SerializeAsync then SerializeMain (true when both succeeded; a stream
// that is not a meta stream answers false).
MetaOpResult MetaOperation_Load(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                void* userData);
// Save: serializes the object into memory, writes it into a temporary file beside the target and puts that
// in the target's place only when the serialization succeeded and every byte was written
// (ResourceLocationUtil::WriteResource); a failed save leaves the resource as it was. Locks the resource
// for writing first (a refused lock answers false).
MetaOpResult MetaOperation_Save(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                void* userData);
// RemoveFromCache (argument: the object's HandleObjectInfo): uncaches every embedded-resource member that
// AddToCache registered. False for a missing object, type or record.
MetaOpResult MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
// AddToCache (argument: the owner's HandleObjectInfo): registers every embedded-resource member.
MetaOpResult MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
// LoadDependantResources: does nothing; not handled. (Declared here for the handle layer; the default
// PreloadDependantResources, which does the same, is in reflection/MetaDefaultOperations.h.)
MetaOpResult MetaOperation_LoadDependantResources(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

// Argument of PrepareToArchive2 (59). What the three strings, the value and the two flags mean is the
// business of the types that install their own PrepareToArchive2; the default reads none of them.
struct PrepareToArchive2Info {
    // What a type records about the materials it uses while it is prepared for an archive; the types that
    // archive materials give it its contents.
    struct MaterialUsage {};

    PrepareToArchive2Info() = default;
    PrepareToArchive2Info(const PrepareToArchive2Info&) = delete;
    PrepareToArchive2Info& operator=(const PrepareToArchive2Info&) = delete;
    // Deletes the material-usage record with the info.
    ~PrepareToArchive2Info();

    // The material-usage record: made empty on the first call, the same one on every later call. Null only
    // when it cannot be allocated (a later call tries again).
    MaterialUsage* GetMaterialUsage();

    String mStrings[3];
    int32_t mValue = 0;
    bool mbFirstFlag = false;
    bool mbSecondFlag = true;

private:
    MaterialUsage* mpMaterialUsage = nullptr;
};

// The defaults of the archive, property-value and script hooks, for a type that installs none (bodies in
// resource/MetaLoadSaveDefaults.cpp). Each leaves the object and its argument as they are.
// PrepareToArchive2 (argument: PrepareToArchive2Info): success.
MetaOpResult MetaOperation_PrepareToArchive2(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData);
// SavePropertyValue (80; argument: the property set's SaveValueInfo), run on a key's value before its set is
// saved: success.
MetaOpResult MetaOperation_SavePropertyValue(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData);
// ScriptLock (18) and ScriptUnlock (19), run when a script binds and lets go of an object: not handled (a
// type without its own keeps no count of script holders).
MetaOpResult MetaOperation_ScriptLock(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_ScriptUnlock(void* obj, const MetaClassDescription* type,
                                        const MetaMemberDescription* member, void* userData);

// CopyRaw (argument: CopyInfo): copies the source resource's bytes into the destination without
// interpreting them (ResourceLocationUtil::WriteResource). Failure when the source cannot be opened or not
// every byte arrived; the destination is then as it was.
MetaOpResult MetaOperation_CopyRaw(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                   void* userData);

// SerializeAsync (74) then, when it succeeded, SerializeMain (75) of the object through the stream.
MetaOpResult SerializeBothPasses(void* object, const MetaClassDescription* type, MetaStream* stream);

// Assembles the file in memory and copies it as a job, in a folder into a temporary file beside the
// resource; `done(object, written)` runs on the main thread when the copy has finished. `written` is the
// save's outcome: true only when every byte arrived and the file is in the resource's place; on failure
// the temporary file is removed, the previous file is kept and the failure is reported on the console.
// False (nothing started, `done` never runs) when the resource cannot be locked, the object does not
// serialize or the target cannot be opened. A second call with the same handle first waits for the
// previous completion. Main thread.
bool AsyncSave(void* object, const MetaClassDescription* type, const MetaMemberDescription* member,
               void* saveInfo, JobCallbacks::HandleBase* handle, void (*done)(void* object, bool written));

}  // namespace Meta
