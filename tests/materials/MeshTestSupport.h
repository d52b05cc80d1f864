#pragma once
// What the mesh tests share: a capture of the process console and a fixture over an object cache with the
// mesh utilities started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "mesh/D3DMesh.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"

namespace meshtest {

struct ConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

// Collects the process console's lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(&mSink, &ConsoleLines::OnLine));
        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    ~ConsoleCapture() { ConsoleBase::pgCon = mpPrevious; }
    std::vector<std::string>& Lines() { return mSink.mLines; }

private:
    ConsoleBase mConsole;
    ConsoleLines mSink;
    ConsoleBase* mpPrevious = nullptr;
};

// Threads, memory, the serializers, the mesh utilities and an object cache; whatever started the job
// system during a test is shut down after it.
class ObjectCacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ZqMeshUtil::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        testsupport::EmptyAndDestroyObjectCache();
        HandleBase::Shutdown();
        ZqMeshUtil::Shutdown();
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
};

}  // namespace meshtest
