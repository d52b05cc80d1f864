#pragma once

#include "SceneTestSupport.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/Skeleton.h"

// A scene fixture with agent properties that take the skeleton module and name "body.skl": root, then spine
// one unit above it, then head one unit above that.
class SkeletonKindFixture : public SceneFixture {
protected:
    // Caches "body.skl" and "body_kind.prop" (a child of the skeleton module naming the skeleton) and starts
    // the agent modules.
    void CacheBodyKind() {
        const MetaClassDescription* type = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
        auto* skeleton = static_cast<Skeleton*>(type->New());
        const char* names[] = {"root", "spine", "head"};
        for (int i = 0; i < 3; ++i) {
            Skeleton::Entry* entry = skeleton->mEntries.Push_Back();
            entry->mJointName = Symbol(names[i]);
            entry->mParentIndex = i - 1;
            entry->mLocalPos = Vector3(0, i == 0 ? 0.0f : 1.0f, 0);
        }
        mSkeleton = Handle<Skeleton>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("body.skl"), ResourceAddress::kCache), skeleton, type));
        mModule = ModuleSet(kSkeletonPropName);
        InitializeAgentModules();
        mKind = Cached("body_kind.prop");
        SetOf(mKind)->AddParent(mModule);
        SetOf(mKind)->SetKeyValue<Handle<Skeleton>>(SkeletonAgent::kSkeletonKey, mSkeleton);
    }

    Handle<Skeleton> mSkeleton;
    Handle<PropertySet> mModule, mKind;
};
