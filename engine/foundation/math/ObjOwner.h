#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"

class MetaClassDescription;

// Holds named, typed objects attached to an owner (a scene-graph node, a playback controller) and
// destroys them with it. Each attachment is found by its name and the identity of its type description;
// the owner owns the objects and deletes them through their type descriptions.
//
// The typed templates AddObjData<T> and GetObjData<T> need T's type description, which this floor cannot
// name: they are declared here and defined in reflection/ObjData.h, which every caller includes.
// Everything runs on the thread that owns the owner.
class ObjOwner {
public:
    // One attachment: a block of the global pool of its size ("ObjData").
    struct ObjDataEntry {
        ObjDataEntry* mpOlder;
        ObjDataEntry* mpNewer;
        Symbol mName;
        const MetaClassDescription* mpType;
        void* mpObject;
    };

    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    // Frees whatever is still attached.
    virtual ~ObjOwner();

    // Attaches `object` under `name` as the newest entry and returns it. An existing attachment of the
    // same type and name stays: lookups find the older one.
    template <class T>
    T* AddObjData(T* object, const Symbol& name);
    // The oldest attachment of exactly T's description under `name`; when there is none, a new T made
    // through its description and attached (create true), or null (create false).
    template <class T>
    T* GetObjData(const Symbol& name, bool create);

    // The untyped forms behind the templates.
    void* AddObjDataBlind(void* object, const Symbol& name, const MetaClassDescription* type);
    void* FindObjDataBlind(const Symbol& name, const MetaClassDescription* type) const;
    // Detaches the oldest attachment of that type and name and returns it (the caller deletes it); null
    // when there is none.
    void* RemoveObjDataBlind(const Symbol& name, const MetaClassDescription* type);

    // Deletes the attachments newest first, each through its type description; attachments that a
    // destructor adds meanwhile are freed too.
    void FreeOwnedObjects();
    int GetNumOwnedObjects() const { return mCount; }

    // How attached objects are deleted: filled by the reflection code (MetaClassDescription.cpp) while
    // it is statically initialised. Without it the objects are not deleted.
    using DeleteHook = void (*)(const MetaClassDescription* type, void* object);
    static constinit inline DeleteHook spDeleteObject = nullptr;

    int32_t mCount = 0;
    ObjDataEntry* mpOldest = nullptr;
    ObjDataEntry* mpNewest = nullptr;
};
