#pragma once

#include "SceneTestSupport.h"
#include "../support/SkeletonSupport.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/Skeleton.h"

// A scene fixture with agent properties that take the skeleton module and name "body.skl": root, then spine
// one unit above it, then head one unit above that.
class SkeletonKindFixture : public SceneFixture {
protected:
    // Caches "body.skl" and "body_kind.prop" (a child of the skeleton module naming the skeleton) and starts
    // the agent modules.
    void CacheBodyKind() {
        mSkeleton = testsupport::CacheSkeleton(
            "body.skl", {{"root", -1, Vector3(0, 0, 0)}, {"spine", 0, Vector3(0, 1, 0)}, {"head", 1, Vector3(0, 1, 0)}});
        mModule = ModuleSet(kSkeletonPropName);
        InitializeAgentModules();
        mKind = Cached("body_kind.prop");
        SetOf(mKind)->AddParent(mModule);
        SetOf(mKind)->SetKeyValue<Handle<Skeleton>>(SkeletonAgent::kSkeletonKey, mSkeleton);
    }

    Handle<Skeleton> mSkeleton;
    Handle<PropertySet> mModule, mKind;
};
