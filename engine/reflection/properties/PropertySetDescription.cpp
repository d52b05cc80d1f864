// The type descriptions of property sets, their key records, the key tree and the value holder.

#include <new>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleLockDescription.h"
#include "resource/HandleRegistration.h"

// The key tree is reflected under its own name; it is never written by the member pass (member flag and
// class flag 1), so the name reaches no file.
DEFINE_META_TYPE_NAME_AS(PropertySet::KeyMap, "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>");

namespace {

GPool& SetPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySet); }
GPool& KeyPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySetKeyInfo); }

// Sets made through the description live in blocks of the "PropertySet" pool.
void* NewSet() {
    void* block = SetPool().Alloc(sizeof(PropertySet), "PropertySet");
    return block != nullptr ? new (block) PropertySet() : nullptr;
}
void DeleteSet(void* obj) {
    if (obj == nullptr) return;
    static_cast<PropertySet*>(obj)->~PropertySet();
    SetPool().Free(obj);
}

constexpr MetaTypedFunctionTable kSetTable{&NewSet,
                                           &DeleteSet,
                                           &MetaClassDescription_Typed<PropertySet>::Construct,
                                           &MetaClassDescription_Typed<PropertySet>::CopyConstruct,
                                           &MetaClassDescription_Typed<PropertySet>::Destroy,
                                           nullptr};

// Key records made through the description: unlinked, no key, no value, from the "KeyInfo" pool.
void ConstructKey(void* obj) { new (obj) PropertySet::KeyInfo(nullptr, Symbol()); }
void* NewKey() {
    void* block = KeyPool().Alloc(sizeof(PropertySet::KeyInfo), "PropertySet::KeyInfo");
    if (block != nullptr) ConstructKey(block);
    return block;
}
void DeleteKey(void* obj) {
    if (obj == nullptr) return;
    static_cast<PropertySet::KeyInfo*>(obj)->~KeyInfo();
    KeyPool().Free(obj);
}
// A record is never copied through its description (a key belongs to exactly one set): the copy is an empty,
// unlinked record, so that destroying it later is safe.
void CopyConstructKey(void* dst, void*) { ConstructKey(dst); }
void DestroyKey(void* obj) {
    if (obj != nullptr) static_cast<PropertySet::KeyInfo*>(obj)->~KeyInfo();
}

constexpr MetaTypedFunctionTable kKeyTable{&NewKey, &DeleteKey, &ConstructKey, &CopyConstructKey, &DestroyKey, nullptr};

// ObjectState of the key tree: every key in key order; 1 unless one of them yielded 0.
MetaOpResult KeyMapObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* keys = static_cast<PropertySet::KeyMap*>(obj);
    if (keys == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* keyType = MetaClassDescription_Typed<PropertySet::KeyInfo>::GetMetaClassDescription();
    MetaOpResult result = eMetaOpResultSuccess;
    for (PropertySet::KeyInfo& key : *keys) {
        if (PerformMetaOperation(&key, keyType, nullptr, eMetaOpObjectState, &PropertySet::KeyInfo::Meta_ObjectState_PropertySet_KeyInfo, userData) ==
            eMetaOpResultFailure)
            result = eMetaOpResultFailure;
    }
    return result;
}

void DescribeKeyMap(MetaClassDescription* d) {
    MetaDescribe<PropertySet::KeyMap>(d, {.mClassFlags = eClassFlagNotSerialized},
                                      MetaOp{eMetaOpObjectState, &KeyMapObjectState});
}

// The key tree has no registration body of its own (the container knows nothing of reflection): its
// description is kept here and built on first request like any other.
MetaClassDescription* KeyMapDescription() {
    static constinit MetaClassDescription description{};
    if (description.IsInitialized()) return &description;
    return MetaRegistration::RegisterLazily(&description, GetMetaTypeName<PropertySet::KeyMap>(),
                                            sizeof(PropertySet::KeyMap),
                                            MetaClassDescription_Typed<PropertySet::KeyMap>::GetVTable(), &DescribeKeyMap);
}

}  // namespace

void PropertySet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<PropertySet>(d, {.mpExtension = "prop", .mpTypedOps = &kSetTable},
        META_MEMBER(PropertySet, mPropVersion, 0),
        META_MEMBER(PropertySet, mPropertyFlags, 0),
        MetaMemberSpec{"mKeyMap", META_MEMBER_OFFSET(PropertySet, mKeyMap), eMemberFlagNotSerialized, &KeyMapDescription},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &MetaOperation_SerializeMain},
        MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpRemoveFromCache, &MetaOperation_RemoveFromCache},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpSave, &MetaOperation_Save},
        MetaOp{eMetaOpCopy, &MetaOperation_Copy},
        MetaOp{eMetaOpDelete, &MetaOperation_Delete},
        MetaOp{eMetaOpPreloadDependantResources, &MetaOperation_PreloadDependantResources});
    // clang-format on
}

void PropertySet::KeyInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<KeyInfo>(d, {.mpTypedOps = &kKeyTable},
        META_MEMBER(KeyInfo, mKeyName, 0),
        META_MEMBER(KeyInfo, mFlags, eMemberFlagNotSerialized),
        META_MEMBER(KeyInfo, mValue, 0),
        MetaOp{eMetaOpObjectState, &PropertySet::KeyInfo::Meta_ObjectState_PropertySet_KeyInfo});
    // clang-format on
}

template class HandleLock<PropertySet>;

VH_DEFINE_HANDLE_REGISTRATION(PropertySet)
