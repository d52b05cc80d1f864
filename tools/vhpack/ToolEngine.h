#pragma once

// The part of the engine a content tool runs on: threads, memory, the async heap, the stream factory,
// the container cache and the cipher, started for the tool's lifetime and stopped in reverse order.

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"

class ToolEngine {
public:
    ToolEngine() {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        DataStreamFactory::Initialize();
        DataStreamContainer::InitializeCache();
        Blowfish::Initialize();
    }
    ~ToolEngine() {
        Blowfish::Shutdown();
        DataStreamContainer::ShutdownCache();
        DataStreamFactory::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    ToolEngine(const ToolEngine&) = delete;
    ToolEngine& operator=(const ToolEngine&) = delete;
};
