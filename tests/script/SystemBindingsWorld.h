#pragma once

// What the tests of the system script bindings and their fuzz target share: the engine services those
// bindings reach (handle cache, jobs, the saved-game manager) and a Lua state, over a scratch folder that
// is registered as the user's folder "<User>/" and is the only location the resource finder knows. So
// every file the bindings create, copy or delete lies inside the scratch folder. No test framework: the
// fuzz target includes it too.

#include <ftw.h>
#include <lua.hpp>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/SaveLoadManager.h"
#include "core/MetaInitialize.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceConcreteLocation_Bundle.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourcePatchSet.h"
#include "resource/SaveGame.h"
#include "scene/Agent.h"  // (Cursor.h names agents it does not include)
#include "scene/Cursor.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "stream/Blowfish.h"
#include "containers/Set.h"
#include "../support/RemoveEntry.h"

class SystemBindingsWorld {
public:
    // Scripts the manager was asked to start, with whether a saved game asked.
    static inline std::vector<std::pair<std::string, bool>> sStartedScripts;

    // False when the scratch folder or its location cannot be made.
    bool Start() {
        Thread::Initialize();
        Thread::IsMainThread();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpObjCache = new ObjCacheMgr();
        Meta::Initialize2();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        // The types scripts name by extension.
        MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
        MetaClassDescription_Typed<SaveGame>::GetMetaClassDescription();

        char folder[] = "/tmp/vh-bindings-XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        mRoot = folder;
        mUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String((mRoot + "/").c_str()), false);
        if (!mUser) return false;
        // The folder stands for the user's own, where scripts may write.
        ResourceFolderRoots::Add(String((mRoot + "/").c_str()), ResourceFolderRoots::Use::kWrite);
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("user"), 0, Ptr<ResourceLogicalLocation>(mUser.get()));

        sStartedScripts.clear();
        SaveLoadManager::Hooks hooks;
        hooks.mpLoadScript = [](const String& file, bool fromSave) { sStartedScripts.emplace_back(file.c_str(), fromSave); };
        hooks.mpMostRecentScript = [] { return String("game.lua"); };
        hooks.mpCallFunction = [](const String& function) {
            lua_State* L = ScriptManager::GetState();
            if (L == nullptr) return;
            const int top = lua_gettop(L);
            int index = 0;
            if (ScriptManager::PushFunction(L, function, index)) ScriptManager::Execute(L, index);
            lua_settop(L, top);
        };
        SaveLoadManager::SetHooks(hooks);
        SaveLoadManager::Initialize();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        return L != nullptr;
    }

    // The folder path of the user's location, with its final slash: what "FileFindFirst" is given.
    std::string FolderText() const { return mRoot + "/"; }

    void Stop() {
        ScriptManager::Shutdown();
        L = nullptr;
        // Cursors that scripts made ("CursorEnableMultiple") go with the world, as at engine shutdown.
        Cursor::Shutdown();
        ResourceBundle::WaitForAyncOperations();
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        SaveLoadManager::sSaveFinishedCallback = String();
        MainThreadActions::Shutdown();
        delete mpObjCache;
        mpObjCache = nullptr;
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropEverything, nullptr);
        HandleObjectInfoCache::Destroy();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        ResourcePatchSet::Shutdown();
        ResourceFinder::GetMasterLocator()->ClearSets();
        // The locations made here: the bundles' own and the user's folder.
        const ResourceConcreteLocation* user = mUser.get();
        mUser = nullptr;
        Set<Symbol> names;
        ResourceConcreteLocation::GetLocations(names);
        for (const Symbol& name : names) {
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(name);
            if (!location || (dynamic_cast<ResourceConcreteLocation_Bundle*>(location.get()) == nullptr &&
                              location.get() != user))
                continue;
            location->ClearSets();
            ResourceConcreteLocation* raw = location.get();
            location = nullptr;
            delete raw;
        }
        ResourceDirectory::Shutdown();
        if (!mRoot.empty()) nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        mRoot.clear();
    }

    lua_State* L = nullptr;
    std::string mRoot;
    Ptr<ResourceConcreteLocation> mUser;
    ObjCacheMgr* mpObjCache = nullptr;

private:
    static int DropEverything(HandleObjectInfo* info, void*) {
        info->mLockCount = 0;
        info->LockAsNotUnloadable(false);
        info->AttemptKeepLoaded(false);
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
        info->Unload();
        return HandleObjectInfoCache::eVisitRemoveContinue;
    }
};
