#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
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
    // Required.
    Ptr<ResourceConcreteLocation> mpLocation;
    MetaStreamParams mStreamParams;
};

// Load: mode 0 locates the name (true when found), mode 1 also asks whether the location holds it (true),
// mode 2 reads a new object through SerializeAsync then SerializeMain (true when both succeeded; a stream
// that is not a meta stream answers false).
MetaOpResult MetaOperation_Load(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                void* userData);
// Save: serializes the object into a temporary resource beside the target and puts it in the target's
// place only when the serialization succeeded and the whole file was written; a failed save leaves the
// resource as it was. Locks the resource for writing first (a refused lock answers false).
MetaOpResult MetaOperation_Save(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                void* userData);
// RemoveFromCache (argument: the object's HandleObjectInfo): uncaches every embedded-resource member that
// AddToCache registered. False for a missing object, type or record.
MetaOpResult MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
// AddToCache (argument: the owner's HandleObjectInfo): registers every embedded-resource member.
MetaOpResult MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
// LoadDependantResources, PreloadDependantResources, ScriptLock, ScriptUnlock: not handled.
// PrepareToArchive2, SavePropertyValue: success. (Declared here for the handle layer.)
MetaOpResult MetaOperation_LoadDependantResources(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

// CopyRaw (argument: CopyInfo): copies the source resource's bytes into a newly created destination
// without interpreting them. Failure when either side cannot be opened or created, or the copy fails.
MetaOpResult MetaOperation_CopyRaw(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                   void* userData);

// SerializeAsync (74) then, when it succeeded, SerializeMain (75) of the object through the stream.
MetaOpResult SerializeBothPasses(void* object, const MetaClassDescription* type, MetaStream* stream);

// Assembles the file in memory and copies it into the resource as a job; `done(object)` runs on the main
// thread when the copy has finished. A second call with the same handle first waits for the previous
// completion. Main thread.
bool AsyncSave(void* object, const MetaClassDescription* type, const MetaMemberDescription* member,
               void* saveInfo, JobCallbacks::HandleBase* handle, void (*done)(void*));

}  // namespace Meta
