#pragma once

#include <initializer_list>

#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "skeleton/Skeleton.h"

// One bone: its name, its parent's index (-1: a root) and its rest translation relative to the parent.
struct BoneSpec {
    const char* mpName;
    int mParent;
    Vector3 mLocalPos;
};

inline void AddBones(Skeleton& skeleton, std::initializer_list<BoneSpec> bones) {
    for (const BoneSpec& b : bones) {
        Skeleton::Entry* entry = skeleton.mEntries.Push_Back();
        entry->mJointName = Symbol(b.mpName);
        entry->mParentIndex = b.mParent;
        if (b.mParent >= 0) entry->mParentName = skeleton.mEntries[b.mParent].mJointName;
        entry->mLocalPos = b.mLocalPos;
    }
}

// An in-memory skeleton in the object cache under `name`, filled with `bones`.
inline Handle<Skeleton> CachedSkeleton(const char* name, std::initializer_list<BoneSpec> bones) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
    auto* skeleton = static_cast<Skeleton*>(type->New());
    AddBones(*skeleton, bones);
    return Handle<Skeleton>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name), ResourceAddress::kCache), skeleton, type));
}

// root -> spine -> arm -> hand, one unit apart up y, with a second root "prop".
inline Handle<Skeleton> CachedArm(const char* name = "arm.skl") {
    return CachedSkeleton(name, {{"root", -1, {0, 0, 0}},
                                 {"spine", 0, {0, 1, 0}},
                                 {"arm", 1, {0, 1, 0}},
                                 {"hand", 2, {1, 0, 0}},
                                 {"prop", -1, {5, 0, 0}}});
}
