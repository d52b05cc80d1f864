#pragma once
// An in-memory skeleton in the object cache, for fixtures that give agents named bones.
#include <initializer_list>

#include "foundation/math/Vector.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "skeleton/Skeleton.h"

namespace testsupport {

// One bone: its name, its parent's index in the list (-1 for a root) and its position in the parent's
// frame.
struct Bone {
    const char* mpName;
    int mParent;
    Vector3 mLocalPos;
};

// Caches a skeleton of these bones under a cache name ("body.skl").
inline Handle<Skeleton> CacheSkeleton(const char* name, std::initializer_list<Bone> bones) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
    auto* skeleton = static_cast<Skeleton*>(type->New());
    for (const Bone& bone : bones) {
        Skeleton::Entry* entry = skeleton->mEntries.Push_Back();
        entry->mJointName = Symbol(bone.mpName);
        entry->mParentIndex = bone.mParent;
        entry->mLocalPos = bone.mLocalPos;
    }
    return Handle<Skeleton>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name), ResourceAddress::kCache), skeleton, type));
}

}  // namespace testsupport
