#pragma once
// A fixture for the event storage tests: the logger installed; thread, memory, job and handle services; an
// object cache; and a fresh folder registered as "<User>/", removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "eventlog/EventLog.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLog_Store.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "../support/EventLogSaves.h"
#include "../support/RemoveEntry.h"
#include "../support/LocationSupport.h"

namespace eventlogtest {

class EventStoreFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Thread::IsMainThread();  // the test thread is the main thread
    }
    void SetUp() override {
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        MainThreadActions::Initialize();
        ResourceFinder::Initialize();
        char folder[] = "/tmp/vh-eventlog-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        HandleObjectInfoCache::Create();
        mpCache = new ObjCacheMgr();
        mUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mUser);
        EventLoggerImpl::Install(1700000000);
    }
    void TearDown() override {
        EventLoggerImpl::Remove();
        EventLogDiskMgr::Shutdown();
        EXPECT_TRUE(SavesWritten());
        MainThreadActions::Shutdown();
        ObjCacheMgr::spGlobalObjCache = nullptr;
        delete mpCache;
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->mLockCount = 0;
                info->LockAsNotUnloadable(false);
                info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                info->Unload();
                return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            nullptr);
        HandleObjectInfoCache::Destroy();
        testsupport::DeleteLocation(mUser);
        ResourceDirectory::Shutdown();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Runs the main thread's job callbacks until every storage and page save is written and its completion
    // has run; a failure names the files still being written after the bound.
    static testing::AssertionResult SavesWritten() { return testsupport::EventLogSavesDone(); }

    // A storage registered in the cache under "<User>/<name>", as the event log manager makes one.
    Handle<EventStorage> MakeStorage(const char* name, EventLogDiskMgr* diskMgr = nullptr, int pageSize = 0) {
        auto* storage = new EventStorage(diskMgr);
        storage->SetName(String(name));
        storage->SetStoragePageSize(pageSize);
        const MetaClassDescription* type = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
        {
            const EngineFileWriter writer(EngineFileWriter::kAll);  // as the event log makes its storage
            mUser->Create(String(name), eResourceAccess_Write);
        }
        return Handle<EventStorage>(
            mpCache->AddCachedObject(mUser->GetResourceAddress().CreateChildAddress(Symbol(name)), storage, type));
    }

    bool FileExists(const std::string& name) const { return access((mRoot + "/" + name).c_str(), F_OK) == 0; }
    // Writes a file through the location, as the engine makes its files.
    void WriteFile(const std::string& name, const std::string& bytes) const {
        const EngineFileWriter writer(EngineFileWriter::kAll);
        Ptr<DataStream> stream = mUser->Create(String(name.c_str()), eResourceAccess_Write);
        ASSERT_TRUE(stream);
        std::string copy = bytes;
        DataStreamOp op;
        op.mpBuffer = copy.data();
        op.mSize = static_cast<uint32_t>(copy.size());
        ASSERT_TRUE(stream->Write(op));
    }

    std::string ReadFile(const std::string& name) const {
        std::string text;
        FILE* file = std::fopen((mRoot + "/" + name).c_str(), "rb");
        if (!file) return text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }

    std::string mRoot;
    ObjCacheMgr* mpCache = nullptr;
    Ptr<ResourceConcreteLocation> mUser;
};

// Logs one outermost event with integer entries under the given keys (severity 10).
inline void LogEvent(std::initializer_list<const char*> keys, int value = 1) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (const char* key : keys) EventLogger::AddEventData(Symbol(key), value, eEventSeverity_Normal, eEventDataUpdate_Add);
    EventLogger::EndEvent();
}

}  // namespace eventlogtest
