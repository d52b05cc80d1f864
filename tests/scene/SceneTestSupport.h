#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

// A handle cache, the saved-game manager's runtime sets and scenes that the test makes and activates the
// way opening a scene links it in (active, at the end of the list, then placed by its priority).
class SceneFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        Scene::ShutdownAll();
        Scene::mDoOpenSceneAddr = ResourceAddress();
        Scene::mDoOpenSceneNameEntryPoint.clear();
        Scene::mAddedSceneInfo.Clear(0);
        Scene::mRemoveScenes.Clear(0);
        mScenes.clear();
        for (Ptr<Agent>& agent : mLooseAgents) Agent::FreeAgent(agent);
        mLooseAgents.clear();
        for (int i = 0; i < AgentModules::kNumSetupRows; ++i) AgentModules::SetSetupFunction(i, nullptr);
        ShutdownAgentModules();
        PropertySet::UpdatePropertyChanges();
        SaveLoadManager::ClearRuntimeProperties(true);
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }


    // A scene, active unless asked otherwise.
    Scene* MakeScene(const char* name, int priority = 0, bool active = true) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        scene->mPriority = priority;
        if (active) Activate(scene);
        return scene;
    }
    static void Activate(Scene* scene) {
        scene->mbActive = true;
        Scene::msActiveSceneList.PushBack(scene);
        scene->SetPriority(scene->mPriority);
    }
    // An in-memory property set under a cache name (module and class sets).
    static Handle<PropertySet> Cached(const char* name) { return testsupport::CachedPropertySet(name); }
    // A module set under its resource name, as the module table names it.
    static Handle<PropertySet> ModuleSet(const String& name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        return Handle<PropertySet>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(), type));
    }
    static PropertySet* SetOf(const HandleBase& handle) { return PropertySet::ResolveParent(handle); }
    // A scene held by the object cache under "<name>.scene", as a loaded scene file is.
    static Scene* CachedScene(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Scene>::GetMetaClassDescription();
        auto* scene = static_cast<Scene*>(type->New());
        scene->mName = name;
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(String(name) + ".scene")), scene,
                                                           type);
        return scene;
    }
    static Handle<Scene> SceneHandle(const char* name) {
        Handle<Scene> handle;
        handle = ResourceAddress(Symbol(String(name) + ".scene"));
        return handle;
    }

    std::vector<std::unique_ptr<Scene>> mScenes;
    std::vector<Ptr<Agent>> mLooseAgents;
};

inline void ExpectNear(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}
