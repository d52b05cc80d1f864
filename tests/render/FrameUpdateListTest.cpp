// The frame update list and pooled dynamic geometry, with textures, parameter buffers, mesh buffers and
// vertex states as recording doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobOwnerBase.h"
#include "jobs/JobScheduler.h"
#include "render/GFXResourceServices.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "resource/ObjCacheMgr.h"

namespace {

struct FakeTexture {
    explicit FakeTexture(std::string name) : mName(std::move(name)) {}
    std::string mName;
    bool mStreaming = true;
    bool mEmpty = false;
    bool mValid = true;
    bool mLoading = false;
    bool mRefuse = false;
};
struct FakeBuffer {
    explicit FakeBuffer(std::string name) : mName(std::move(name)) {}
    std::string mName;
    uint32_t mCount = 0;
    uint32_t mStride = 4;
    int32_t mUsage = 2;
    bool mPlatform = true;
    bool mRefuse = false;
    uint32_t mFrame = 0;
    std::vector<uint8_t> mContents;
};
struct FakeState {
    explicit FakeState(std::string name) : mName(std::move(name)) {}
    std::string mName;
    uint32_t mFrame = 0;
};

std::vector<std::string> sLog;
std::atomic<bool> sShuttingDown{false};

FakeTexture* T(ZqTexture* t) { return reinterpret_cast<FakeTexture*>(t); }
FakeBuffer* B(ZqMeshBuffer* b) { return reinterpret_cast<FakeBuffer*>(b); }
FakeBuffer* P(ZqEffectParameterBuffer* b) { return reinterpret_cast<FakeBuffer*>(b); }
ZqTexture* AsTexture(FakeTexture& t) { return reinterpret_cast<ZqTexture*>(&t); }
ZqMeshBuffer* AsMesh(FakeBuffer& b) { return reinterpret_cast<ZqMeshBuffer*>(&b); }
ZqEffectParameterBuffer* AsParameters(FakeBuffer& b) { return reinterpret_cast<ZqEffectParameterBuffer*>(&b); }
ZqMeshVertexState& AsState(FakeState& s) { return *reinterpret_cast<ZqMeshVertexState*>(&s); }

RenderFrameUpdateServices RecordingServices() {
    RenderFrameUpdateServices s = RenderFrameUpdateServices::kDefaults;
    s.mpTextureIsStreaming = [](ZqTexture* t) { return T(t)->mStreaming; };
    s.mpTextureIsEmpty = [](ZqTexture* t) { return T(t)->mEmpty; };
    s.mpTextureUseForRenderingThisFrame = [](ZqTexture* t) { sLog.push_back("use " + T(t)->mName); };
    s.mpTextureSetRequireFullTexture = [](ZqTexture* t) {
        sLog.push_back("full " + T(t)->mName);
        return !T(t)->mRefuse;
    };
    s.mpTextureSetRequiredMipLevel = [](ZqTexture* t, float) {
        sLog.push_back("required " + T(t)->mName);
        return !T(t)->mRefuse;
    };
    s.mpTextureSetRequestedMipLevel = [](ZqTexture* t, float) {
        sLog.push_back("requested " + T(t)->mName);
        return !T(t)->mRefuse;
    };
    s.mpTextureIsValidImmediate = [](ZqTexture* t) { return T(t)->mValid; };
    s.mpTextureIsAsyncLoading = [](ZqTexture* t) { return T(t)->mLoading; };
    s.mpTextureFinishAsyncLoading = [](ZqTexture* t) { sLog.push_back("finish " + T(t)->mName); };
    s.mpTextureResumeAsyncLoading = [](ZqTexture* t) { sLog.push_back("resume " + T(t)->mName); };
    s.mpTextureCreateHorizontalGradient = [](ZqTexture* t, const Color&, const Color&, int w) {
        sLog.push_back("gradient " + T(t)->mName + " " + std::to_string(w));
    };
    s.mpParameterBufferSetUsedOnFrame = [](ZqEffectParameterBuffer* b, uint32_t f) { P(b)->mFrame = f; };
    s.mpUpdateParameterGFXBuffer = [](ZqEffectParameterBuffer& b, const void* data, uint32_t size, uint32_t offset) {
        FakeBuffer* f = P(&b);
        sLog.push_back("parameters " + f->mName + " " + std::to_string(size) + "@" + std::to_string(offset));
        if (f->mRefuse) return false;
        f->mContents.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return true;
    };
    s.mpMeshBufferSetUsedOnFrame = [](ZqMeshBuffer* b, uint32_t f) { B(b)->mFrame = f; };
    s.mpMeshBufferGetCount = [](ZqMeshBuffer* b) { return B(b)->mCount; };
    s.mpMeshBufferSetCount = [](ZqMeshBuffer* b, uint32_t c) { B(b)->mCount = c; };
    s.mpMeshBufferGetStride = [](ZqMeshBuffer* b) { return B(b)->mStride; };
    s.mpMeshBufferGetUsage = [](ZqMeshBuffer* b) { return B(b)->mUsage; };
    s.mpMeshBufferHasPlatformBuffer = [](ZqMeshBuffer* b) { return B(b)->mPlatform; };
    s.mpUpdateMeshGFXBuffer = [](ZqMeshBuffer& b, uint32_t count, const void* data) {
        FakeBuffer* f = B(&b);
        sLog.push_back("mesh " + f->mName + " " + std::to_string(count));
        if (f->mRefuse) return false;
        f->mContents.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count * f->mStride);
        return true;
    };
    s.mpVertexStateSetUsedOnFrame = [](ZqMeshVertexState* st, uint32_t f) {
        if (st != nullptr) reinterpret_cast<FakeState*>(st)->mFrame = f;
    };
    s.mpClearGFXVertexState = [](ZqMeshVertexState* st) {
        sLog.push_back("clear " + reinterpret_cast<FakeState*>(st)->mName);
    };
    s.mpIsShuttingDown = [] { return sShuttingDown.load(); };
    return s;
}

class FrameUpdateListTest : public ::testing::Test {
protected:
    void SetUp() override {
        sLog.clear();
        sShuttingDown = false;
        RenderFrameUpdateServices::sServices = RecordingServices();
        mOwnsAsyncHeap = !AsyncHeap::IsInitialized();
        if (mOwnsAsyncHeap) AsyncHeap::Initialize();
        (void)Memory::GetFailedHeapAllocationSize();
        (void)Memory::GetFailedVramAllocationSize();
    }
    void TearDown() override {
        RenderFrameUpdateServices::sServices = RenderFrameUpdateServices::kDefaults;
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        if (mThreads) Thread::Shutdown();
        if (mOwnsAsyncHeap) AsyncHeap::Shutdown();
    }
    void StartJobs() {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        mThreads = true;
    }
    int Begin(RenderFrameUpdateList& list, RenderFrameWaitMode mode = eRenderFrameWait_Poll) {
        return list.BeginFrame(mResult, mode, list.GetFrameIndex());
    }

    LinearHeap mHeap{4096};
    RenderUpdateListResult mResult;
    bool mOwnsAsyncHeap = false;
    bool mThreads = false;
};

// Half a page is staged on the frame heap, one byte more on the async heap, which gets it back after the
// upload; the uploaded bytes are the staged ones and the buffer carries the frame's stamp.
TEST_F(FrameUpdateListTest, LargeStagingBlocksComeFromTheAsyncHeapAndGoAfterUpload) {
    RenderFrameUpdateList list(mHeap, 7);
    ASSERT_EQ(list.GetLargeBlockThreshold(), 2048u);
    FakeBuffer small{"small"}, large{"large"};
    uint32_t usedBefore = 0, capacity = 0;
    AsyncHeap::GetStats(usedBefore, capacity);
    auto* a = static_cast<uint8_t*>(list.UpdateParameterBuffer(AsParameters(small), 16, 2048, eEffectParameter_BufferObject));
    auto* b = static_cast<uint8_t*>(list.UpdateParameterBuffer(AsParameters(large), 0, 2049, eEffectParameter_None));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_FALSE(AsyncHeap::InRegion(a));
    EXPECT_TRUE(AsyncHeap::InRegion(b));
    std::memset(a, 0x11, 2048);
    std::memset(b, 0x22, 2049);
    EXPECT_EQ(small.mFrame, 7u);
    // Type -1 counts in the two totals only.
    EXPECT_EQ(list.GetParameterBytes(), 4097u);
    EXPECT_EQ(list.GetParameterBytesTotal(), 4097u);
    EXPECT_EQ(list.GetParameterBytesOfType(eEffectParameter_BufferObject), 2048u);
    uint32_t sum = 0;
    for (int t = 0; t < RenderFrameUpdateList::kStatTypeCount; ++t) sum += list.GetParameterBytesOfType(t);
    EXPECT_EQ(sum, 2048u);

    EXPECT_EQ(Begin(list), 0);
    EXPECT_EQ(sLog, (std::vector<std::string>{"parameters small 2048@16", "parameters large 2049@0"}));
    EXPECT_EQ(small.mContents, std::vector<uint8_t>(2048, 0x11));
    EXPECT_EQ(large.mContents, std::vector<uint8_t>(2049, 0x22));
    uint32_t usedAfter = 0;
    AsyncHeap::GetStats(usedAfter, capacity);
    EXPECT_EQ(usedAfter, usedBefore);
}

// Each buffer updated carries the stamp of the list that updated it, whether its updates come in a run or
// between another buffer's; the next frame's list stamps it again. A null buffer's update is staged and
// dropped without a stamp.
TEST_F(FrameUpdateListTest, EveryUpdatedBufferCarriesItsListsStamp) {
    FakeBuffer a{"a"}, b{"b"};
    for (const uint32_t index : {7u, 8u}) {
        RenderFrameUpdateList list(mHeap, index);
        for (FakeBuffer* buffer : {&a, &a, static_cast<FakeBuffer*>(nullptr), &b, &a}) {
            void* staged = list.UpdateParameterBuffer(buffer != nullptr ? AsParameters(*buffer) : nullptr, 0, 16,
                                                      eEffectParameter_BufferObject);
            ASSERT_NE(staged, nullptr);
            std::memset(staged, 0, 16);
        }
        EXPECT_EQ(a.mFrame, index);
        EXPECT_EQ(b.mFrame, index);
        EXPECT_EQ(list.GetPendingParameterUpdates(), 5);
        sLog.clear();
        EXPECT_EQ(Begin(list), 0);
        EXPECT_EQ(sLog, (std::vector<std::string>{"parameters a 16@0", "parameters a 16@0", "parameters b 16@0",
                                                  "parameters a 16@0"}));
    }
}

std::vector<std::vector<uint8_t>> sStagedUploads;

// Hundreds of staging blocks from 0 to 3000 bytes, most bumped several to a run of the frame heap and the
// larger ones taken from the heap directly, keep their bytes, their 16-byte alignment and their order
// until they are uploaded.
TEST_F(FrameUpdateListTest, ManyStagingBlocksKeepTheirBytesUntilUpload) {
    RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffer = [](ZqEffectParameterBuffer&, const void* data,
                                                                         uint32_t size, uint32_t) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        const auto* bytes = static_cast<const uint8_t*>(data);
        sStagedUploads.emplace_back(bytes, bytes + size);
        return true;
    };
    FakeBuffer buffer("b");
    LinearHeap heap(0x10000);
    std::vector<uint32_t> sizes;
    {
        RenderFrameUpdateList list(heap, 1);
        for (uint32_t i = 0; i < 300; ++i) {
            const uint32_t size = i % 7 == 0 ? 0 : (i * 37) % 3000 + 1;
            sizes.push_back(size);
            void* block = list.UpdateParameterBuffer(AsParameters(buffer), 0, size, eEffectParameter_BufferObject);
            ASSERT_NE(block, nullptr);
            std::memset(block, int(i & 0xFF), size);
        }
        EXPECT_EQ(Begin(list), 0);
    }
    ASSERT_EQ(sStagedUploads.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sStagedUploads[i], std::vector<uint8_t>(sizes[i], uint8_t(i & 0xFF))) << "update " << i;
    sStagedUploads.clear();
}

TEST_F(FrameUpdateListTest, MeshUpdatesStageTheRightCountAndDropOldVertexArrays) {
    struct Case {
        const char* mpName;
        uint32_t mCurrent;
        int32_t mUsage;
        bool mPlatform;
        unsigned mCount;
        uint32_t mStaged;
        uint32_t mCountAfter;
        bool mCleared;
    };
    const Case cases[] = {
        {"count 0 stages the current count", 10, 2, true, 0, 10, 10, false},
        {"a larger count reallocates", 10, 2, true, 12, 12, 12, true},
        {"a new buffer has no vertex arrays", 10, 2, false, 12, 12, 12, false},
        {"a smaller count keeps the larger", 10, 2, true, 4, 4, 10, false},
        {"a static buffer is always made anew", 10, 0, true, 4, 4, 4, true},
    };
    for (const Case& c : cases) {
        sLog.clear();
        RenderFrameUpdateList list(mHeap, 3);
        FakeBuffer buffer{"vb"};
        buffer.mCount = c.mCurrent;
        buffer.mUsage = c.mUsage;
        buffer.mPlatform = c.mPlatform;
        FakeState state{"vs"};
        void* data = list.UpdateMeshBuffer(AsState(state), AsMesh(buffer), c.mCount);
        ASSERT_NE(data, nullptr) << c.mpName;
        std::memset(data, 0x5A, c.mStaged * buffer.mStride);
        EXPECT_EQ(buffer.mCount, c.mCountAfter) << c.mpName;
        EXPECT_EQ(Begin(list), 0) << c.mpName;
        std::vector<std::string> expected;
        if (c.mCleared) expected.push_back("clear vs");
        expected.push_back("mesh vb " + std::to_string(c.mStaged));
        EXPECT_EQ(sLog, expected) << c.mpName;
        EXPECT_EQ(buffer.mContents, std::vector<uint8_t>(c.mStaged * buffer.mStride, 0x5A)) << c.mpName;
    }
}

TEST_F(FrameUpdateListTest, StreamingStartsByPriorityAndFinishesAtEndFrame) {
    RenderFrameUpdateList list(mHeap, 1);
    FakeTexture full{"full"}, required{"required"}, requested{"requested"}, cancelled{"cancelled"}, still{"still"};
    still.mStreaming = false;  // not streaming: never queued
    list.UpdateTextureStreaming(AsTexture(cancelled), eTextureStreaming_Full, 0);
    list.UpdateTextureStreaming(AsTexture(full), eTextureStreaming_Full, 0);
    list.UpdateTextureStreaming(AsTexture(cancelled), eTextureStreaming_Requested, 1);
    list.UpdateTextureStreaming(AsTexture(required), eTextureStreaming_Required, 1);
    list.UpdateTextureStreaming(AsTexture(requested), eTextureStreaming_Requested, 2);
    list.UpdateTextureStreaming(AsTexture(still), eTextureStreaming_Requested, 2);
    list.CancelTextureStreaming(AsTexture(cancelled));
    EXPECT_EQ(list.GetPendingStreamingRequests(), 3);
    list.InitializeToonTexture(AsTexture(full), Color(), Color(), 32);

    EXPECT_EQ(Begin(list), 0);
    EXPECT_EQ(sLog, (std::vector<std::string>{"use full", "full full", "use required", "required required",
                                              "requested requested", "gradient full 32"}));
    EXPECT_EQ(list.GetTexturesInFlight(), 3);
    // Requests in flight are not touched by a cancel.
    list.CancelTextureStreaming(AsTexture(full));
    EXPECT_EQ(list.GetTexturesInFlight(), 3);
    sLog.clear();
    list.EndFrame(1);
    EXPECT_EQ(sLog, (std::vector<std::string>{"finish full", "resume required", "resume requested"}));
    EXPECT_EQ(list.GetTexturesInFlight(), 0);
}

// A refused request, a refused upload and a failing callback each stay at the head and answer -1 with the
// failed sizes; what was applied before stays applied and the next call resumes at the failed entry.
TEST_F(FrameUpdateListTest, AFailedStepStaysAtTheHeadAndReportsTheFailedSizes) {
    RenderFrameUpdateList list(mHeap, 1);
    FakeTexture texture{"tex"};
    texture.mRefuse = true;
    FakeBuffer first{"first"}, second{"second"};
    second.mRefuse = true;
    bool callbackOk = false;
    list.UpdateTextureStreaming(AsTexture(texture), eTextureStreaming_Requested, 0);
    list.UpdateParameterBuffer(AsParameters(first), 0, 16, eEffectParameter_None);
    list.UpdateParameterBuffer(AsParameters(second), 0, 16, eEffectParameter_None);
    list.Execute([](void* ok) { return *static_cast<bool*>(ok); }, &callbackOk);

    Memory::AddFailedHeapAllocationSize(100);
    Memory::AddFailedVramAllocationSize(200);
    EXPECT_EQ(Begin(list), -1);
    EXPECT_EQ(mResult.mFailedHeapAllocationSize, 100u);
    EXPECT_EQ(mResult.mFailedVramAllocationSize, 200u);
    EXPECT_EQ(list.GetPendingStreamingRequests(), 1);

    texture.mRefuse = false;
    sLog.clear();
    EXPECT_EQ(Begin(list), -1);
    EXPECT_EQ(sLog, (std::vector<std::string>{"requested tex", "parameters first 16@0", "parameters second 16@0"}));
    EXPECT_EQ(list.GetPendingParameterUpdates(), 1);
    EXPECT_EQ(mResult.mFailedHeapAllocationSize, 0u);

    second.mRefuse = false;
    sLog.clear();
    EXPECT_EQ(Begin(list), -1);  // the callback refuses
    EXPECT_EQ(sLog, (std::vector<std::string>{"parameters second 16@0"}));
    EXPECT_EQ(list.GetPendingCallbacks(), 1);
    callbackOk = true;
    EXPECT_EQ(Begin(list), 0);
    EXPECT_EQ(list.GetPendingCallbacks(), 0);
}

// A refused upload several chunks into the queue stays the head: the next calls start with it and upload
// nothing twice. Every async block goes back once: after its upload, with its update when that has no
// buffer (dropped), and with the list when it is still queued.
TEST_F(FrameUpdateListTest, ARefusedUploadDeepInTheQueueResumesThereAndAsyncBlocksGoBackOnce) {
    FakeBuffer ok{"ok"}, refusing{"refusing"};
    refusing.mRefuse = true;
    uint32_t usedBefore = 0, used = 0, capacity = 0;
    AsyncHeap::GetStats(usedBefore, capacity);
    for (const bool applyAll : {true, false}) {
        RenderFrameUpdateList list(mHeap, 1);
        auto stage = [&](FakeBuffer* buffer, uint32_t size, uint32_t offset) {
            void* block = list.UpdateParameterBuffer(buffer != nullptr ? AsParameters(*buffer) : nullptr, offset, size,
                                                     eEffectParameter_None);
            ASSERT_NE(block, nullptr);
            std::memset(block, int(offset), size);
        };
        for (uint32_t i = 0; i < 40; ++i) stage(&ok, 16, i);
        stage(nullptr, 2049, 0);
        stage(&ok, 2049, 40);
        stage(&refusing, 16, 41);
        stage(&ok, 16, 42);
        stage(&ok, 4000, 43);
        EXPECT_EQ(list.GetPendingParameterUpdates(), 45);

        sLog.clear();
        EXPECT_EQ(Begin(list), -1);
        ASSERT_EQ(sLog.size(), 42u);
        EXPECT_EQ(sLog[39], "parameters ok 16@39");
        EXPECT_EQ(sLog[40], "parameters ok 2049@40");
        EXPECT_EQ(sLog[41], "parameters refusing 16@41");
        EXPECT_EQ(ok.mContents, std::vector<uint8_t>(2049, 40));
        EXPECT_EQ(list.GetPendingParameterUpdates(), 3);
        sLog.clear();
        EXPECT_EQ(Begin(list), -1);
        EXPECT_EQ(sLog, (std::vector<std::string>{"parameters refusing 16@41"}));
        if (!applyAll) continue;  // the list goes with three updates queued

        refusing.mRefuse = false;
        sLog.clear();
        EXPECT_EQ(Begin(list), 0);
        EXPECT_EQ(sLog, (std::vector<std::string>{"parameters refusing 16@41", "parameters ok 16@42",
                                                  "parameters ok 4000@43"}));
        EXPECT_EQ(ok.mContents, std::vector<uint8_t>(4000, 43));
        EXPECT_EQ(list.GetPendingParameterUpdates(), 0);
        refusing.mRefuse = true;
    }
    AsyncHeap::GetStats(used, capacity);
    EXPECT_EQ(used, usedBefore);
}

// A parameter service taking runs: runs group consecutive updates and hold only updates with a buffer and
// their bytes inline; the one-update function takes the large blocks; updates without a buffer reach
// neither. Every update arrives once, in order, with its bytes; a refusal inside a run stays the head.
TEST_F(FrameUpdateListTest, RunsOfUpdatesReachTheServiceOnceInOrder) {
    static std::vector<size_t> sRunLengths;
    sRunLengths.clear();
    RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffers = [](const RenderParameterUpdate* first,
                                                                          const RenderParameterUpdate* end) {
        size_t length = 0;
        auto upload = [&length](const RenderParameterUpdate& r) {
            EXPECT_NE(r.mpBuffer, nullptr);
            EXPECT_LE(r.mSize, 2048u);
            ++length;
            return RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffer(*r.mpBuffer, r.GetData(),
                                                                                    r.mSize, r.mOffset);
        };
        const RenderParameterUpdate* stop = RenderParameterUpdate::Walk(first, end, upload);
        sRunLengths.push_back(length);
        return stop;
    };
    FakeBuffer a{"a"}, b{"b"}, refusing{"refusing"};
    refusing.mRefuse = true;
    RenderFrameUpdateList list(mHeap, 1);
    std::vector<std::string> expected;
    auto stage = [&](FakeBuffer* buffer, uint32_t size, uint32_t offset) {
        void* block = list.UpdateParameterBuffer(buffer != nullptr ? AsParameters(*buffer) : nullptr, offset,
                                                 size, eEffectParameter_None);
        ASSERT_NE(block, nullptr);
        std::memset(block, int(offset), size);
        if (buffer != nullptr)
            expected.push_back("parameters " + buffer->mName + " " + std::to_string(size) + "@" +
                               std::to_string(offset));
    };
    for (uint32_t i = 0; i < 30; ++i) stage(i % 3 == 2 ? &b : &a, i % 5 == 4 ? 48 : 16, i);  // several chunks
    stage(nullptr, 16, 30);
    stage(&b, 32, 31);
    stage(&a, 2049, 32);
    stage(&b, 0, 33);
    stage(nullptr, 16, 36);  // the refusal below is in a chunk with an update without buffer
    stage(&refusing, 16, 34);
    stage(&a, 16, 35);

    EXPECT_EQ(Begin(list), -1);
    EXPECT_EQ(sLog, std::vector<std::string>(expected.begin(), expected.end() - 1));
    EXPECT_EQ(a.mContents, std::vector<uint8_t>(2049, 32));
    EXPECT_EQ(b.mContents, std::vector<uint8_t>());
    EXPECT_GT(*std::max_element(sRunLengths.begin(), sRunLengths.end()), 8u);
    EXPECT_EQ(list.GetPendingParameterUpdates(), 2);
    refusing.mRefuse = false;
    sLog.clear();
    EXPECT_EQ(Begin(list), 0);
    EXPECT_EQ(sLog, std::vector<std::string>(expected.end() - 2, expected.end()));
    EXPECT_EQ(a.mContents, std::vector<uint8_t>(16, 35));
}

// An owner of a job that has already finished.
struct FinishedOwner : JobOwner<FinishedOwner> {
    explicit FinishedOwner(JobResult result) { _AssignJob(JobHandleBase::_GetStaticHandle(result)); }
};

TEST_F(FrameUpdateListTest, FailedOwnersFailTheFrameAndAreResubmittedWhenTheirCallbackAgrees) {
    StartJobs();
    RenderFrameUpdateList list(mHeap, 1);
    FinishedOwner ok(eJobResult_Success), failedAgrees(eJobResult_Failed), failedRefuses(eJobResult_Failed),
        failedNoCallback(eJobResult_Failed);
    auto agree = [](JobOwnerBase*, void* data) { return data != nullptr; };
    int yes = 1;
    list.WaitForJobOwner(ok, agree, &yes);
    list.WaitForJobOwner(failedAgrees, agree, &yes);
    list.WaitForJobOwner(failedRefuses, agree, nullptr);
    list.WaitForJobOwner(failedNoCallback, nullptr, nullptr);
    FakeBuffer buffer{"b"};
    list.UpdateParameterBuffer(AsParameters(buffer), 0, 4, eEffectParameter_None);

    EXPECT_EQ(Begin(list), -1);
    EXPECT_TRUE(sLog.empty());  // no upload ran
    EXPECT_EQ(list.GetFailedJobOwnerWaits(), 2);
    list.ResubmitFailedJobs();
    EXPECT_EQ(list.GetFailedJobOwnerWaits(), 0);
    EXPECT_EQ(list.GetPendingJobOwnerWaits(), 1);  // only the one whose callback agreed
    // It failed again (its job is the same finished one): the frame fails again.
    EXPECT_EQ(Begin(list), -1);
}

// A poll that stops at a job-handle wait resumes there: step 1 and 2 are not repeated for what they did.
TEST_F(FrameUpdateListTest, APollRetryResumesAtTheJobItStoppedAt) {
    StartJobs();
    static std::atomic<bool> release{false};
    release = false;
    RenderFrameUpdateList list(mHeap, 1);
    FakeTexture texture{"tex"};
    FinishedOwner owner(eJobResult_Success);
    int ownerSeen = 0;
    list.UpdateTextureStreaming(AsTexture(texture), eTextureStreaming_Requested, 0);
    list.WaitForJobOwner(owner, [](JobOwnerBase*, void* seen) { return ++*static_cast<int*>(seen) > 0; }, &ownerSeen);
    JobHandleBase job = JobScheduler::Get()->AsyncExecute(
        [](void*, JobThread*) {
            while (!release.load()) std::this_thread::yield();
        },
        nullptr, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    list.WaitForJobHandle(job, false);

    EXPECT_EQ(Begin(list), 1);
    EXPECT_EQ(sLog, (std::vector<std::string>{"requested tex"}));
    EXPECT_EQ(list.GetPendingJobOwnerWaits(), 0);
    EXPECT_EQ(Begin(list), 1);
    EXPECT_EQ(sLog, (std::vector<std::string>{"requested tex"}));
    release = true;
    JobScheduler::Get()->Wait(job, nullptr);
    EXPECT_EQ(Begin(list), 0);
    EXPECT_EQ(sLog, (std::vector<std::string>{"requested tex"}));
    EXPECT_EQ(list.GetTexturesInFlight(), 1);
}

TEST_F(FrameUpdateListTest, TexturesStillLoadingHoldThePollAndShutdownEndsABlockingWait) {
    RenderFrameUpdateList list(mHeap, 1);
    FakeTexture texture{"tex"};
    list.UpdateTextureStreaming(AsTexture(texture), eTextureStreaming_Full, 0);
    FakeBuffer buffer{"b"};
    list.UpdateParameterBuffer(AsParameters(buffer), 0, 4, eEffectParameter_None);
    texture.mLoading = true;
    EXPECT_EQ(Begin(list), 1);
    std::thread shutdown([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sShuttingDown = true;
    });
    EXPECT_EQ(Begin(list, eRenderFrameWait_Block), -1);
    shutdown.join();
    EXPECT_EQ(list.GetPendingParameterUpdates(), 1);  // nothing applied
    texture.mLoading = false;
    sShuttingDown = false;
    EXPECT_EQ(Begin(list, eRenderFrameWait_Block), 0);
    EXPECT_EQ(list.GetPendingParameterUpdates(), 0);
}

// ---- Dynamic geometry ----

struct GeometryWorld {
    std::vector<FakeBuffer*> mBuffers;
    std::vector<FakeState*> mStates;
    std::atomic<int> mCreatedBuffers{0};
    std::atomic<int> mReleasedBuffers{0};
    std::atomic<int> mCreatedStates{0};
    std::atomic<int> mReleasedStates{0};
    uint32_t mCurrentFrame = 0;
};
GeometryWorld* sWorld = nullptr;

RenderGeometryServices GeometryServices() {
    RenderGeometryServices s = RenderGeometryServices::kDefaults;
    s.mpCreateVertexState = []() -> ZqMeshVertexState* {
        ++sWorld->mCreatedStates;
        return reinterpret_cast<ZqMeshVertexState*>(new FakeState{"vs"});
    };
    s.mpReleaseVertexState = [](ZqMeshVertexState* st) {
        ++sWorld->mReleasedStates;
        delete reinterpret_cast<FakeState*>(st);
    };
    s.mpCreateVertexBuffer = [](ZqMeshVertexState&, uint32_t count, const ZqMeshBufferFormatEntry*, uint32_t n,
                                GFXPlatformResourceUsage usage, GFXPlatformVertexFrequency) -> ZqMeshBuffer* {
        if (n == 0) return nullptr;
        ++sWorld->mCreatedBuffers;
        auto* b = new FakeBuffer{"vb"};
        b->mCount = count;
        b->mUsage = usage;
        b->mPlatform = false;
        return AsMesh(*b);
    };
    s.mpCreateIndexBuffer = [](uint32_t count, GFXPlatformIndexFormat, GFXPlatformResourceUsage usage) -> ZqMeshBuffer* {
        ++sWorld->mCreatedBuffers;
        auto* b = new FakeBuffer{"ib"};
        b->mCount = count;
        b->mStride = 2;
        b->mUsage = usage;
        return AsMesh(*b);
    };
    s.mpReleaseBuffer = [](ZqMeshBuffer* b) {
        ++sWorld->mReleasedBuffers;
        delete B(b);
    };
    s.mpGetCurrentFrameIndex = [] { return sWorld->mCurrentFrame; };
    return s;
}

class RenderGeometryTest : public FrameUpdateListTest {
protected:
    void SetUp() override {
        FrameUpdateListTest::SetUp();
        RenderFrameUpdateServices& u = RenderFrameUpdateServices::sServices;
        u.mpUpdateMeshGFXBuffer = [](ZqMeshBuffer&, uint32_t, const void*) { return true; };
        sWorld = &mWorld;
        RenderGeometryServices::sServices = GeometryServices();
        RenderGeometry::Initialize();
    }
    void TearDown() override {
        RenderGeometry::Reset(mFrame);
        RenderGeometry::Shutdown();
        EXPECT_EQ(mWorld.mReleasedBuffers.load(), mWorld.mCreatedBuffers.load());
        RenderGeometryServices::sServices = RenderGeometryServices::kDefaults;
        sWorld = nullptr;
        FrameUpdateListTest::TearDown();
    }
    // Prepares one draw of the layout in the test's frame; answers the record taken.
    DynamicDrawData* Draw(unsigned frameIndex, unsigned vertices, RenderIndexType type = eRenderIndex_None,
                          RenderVertexFormat layout = eRenderVertex_Position3Color) {
        RenderFrameUpdateList list(mHeap, frameIndex);
        RenderDynamicDrawResult result;
        EXPECT_TRUE(RenderGeometry::PrepareDynamicDraw(mFrame, list, result, layout, vertices, type));
        return mFrame.mpLast;
    }
    void EndFrames(int count) {
        for (int i = 0; i < count; ++i) RenderGeometry::EndFrame(0);
    }

    GeometryWorld mWorld;
    RenderDynamicGeometry mFrame;
};

TEST_F(RenderGeometryTest, NewRecordsGetAThirdOfHeadroomInStepsOf16) {
    const uint32_t cases[][2] = {{0, 0}, {1, 16}, {12, 16}, {13, 32}, {24, 32}, {25, 48}, {100, 144}, {1000, 1344}};
    for (const auto& c : cases) EXPECT_EQ(RenderGeometry::CapacityFor(c[0]), c[1]) << c[0];
    DynamicDrawData* record = Draw(5, 25);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mVertexCapacity, 48u);
    EXPECT_EQ(record->mLastUsedFrame, 5u);
    EXPECT_EQ(B(record->mpVertexBuffer)->mCount, 48u);  // the whole buffer is staged
    EXPECT_EQ(reinterpret_cast<FakeState*>(record->mpVertexState)->mFrame, 5u);
}

TEST_F(RenderGeometryTest, AHandedBackRecordWaitsTwoFramesBeforeReuse) {
    EndFrames(3);  // counter 3
    DynamicDrawData* first = Draw(1, 10);
    RenderGeometry::Reset(mFrame);
    EXPECT_EQ(first->mReleaseStamp, 3u);
    EXPECT_NE(Draw(1, 10), first);  // counter 3: a new record
    EndFrames(1);
    EXPECT_NE(Draw(1, 10), first);  // counter 4: still too young
    EXPECT_EQ(mWorld.mCreatedBuffers.load(), 3);
    EndFrames(1);
    EXPECT_EQ(Draw(1, 10), first);  // counter 5
    EXPECT_EQ(mWorld.mCreatedBuffers.load(), 3);
}

TEST_F(RenderGeometryTest, BestFitTakesTheSmallestMatchingRecordAndTheLaterOfEqualOnes) {
    DynamicDrawData* big = Draw(1, 100);       // 144
    DynamicDrawData* equalA = Draw(1, 20);     // 32
    DynamicDrawData* equalB = Draw(1, 24);     // 32
    DynamicDrawData* quads = Draw(1, 20, eRenderIndex_Quads);
    DynamicDrawData* other = Draw(1, 20, eRenderIndex_None, eRenderVertex_Position3Texture2);
    DynamicDrawData* own = Draw(1, 20, eRenderIndex_Own);
    (void)big;
    (void)equalA;
    (void)quads;
    (void)other;
    (void)own;
    ASSERT_EQ(mFrame.mCount, 6);
    RenderGeometry::Reset(mFrame);
    EndFrames(2);
    EXPECT_EQ(Draw(1, 16), equalB);
    EXPECT_EQ(Draw(1, 16), equalA);
    EXPECT_EQ(Draw(1, 16), big);
    // No record of another layout, index type or frequency is taken: a new one is made.
    const int created = mWorld.mCreatedBuffers;
    EXPECT_NE(Draw(1, 16), quads);
    EXPECT_EQ(mWorld.mCreatedBuffers, created + 1);

    RenderDynamicDrawParams params;
    ZqMeshBufferFormatEntry entries[32];
    params.mpFormat = entries;
    params.mFormatCount = uint32_t(RenderGeometry::SetVertexFormat(eRenderVertex_Position3Color, entries));
    params.mFormatHash = RenderGeometryServices::sServices.mpHashVertexFormat(entries, params.mFormatCount);
    params.mFrequency = eGFXPlatformVertexFrequency_Instance;
    params.mVertexCount = 16;
    RenderFrameUpdateList list(mHeap, 1);
    RenderDynamicDrawResult result;
    RenderGeometry::PrepareDynamicDraw(mFrame, list, result, params);
    EXPECT_NE(mFrame.mpLast, other);
    EXPECT_EQ(mWorld.mCreatedBuffers, created + 2);
}

TEST_F(RenderGeometryTest, OwnIndexRecordsStageTheirIndices) {
    RenderDynamicDrawParams params;
    ZqMeshBufferFormatEntry entries[32];
    params.mpFormat = entries;
    params.mFormatCount = uint32_t(RenderGeometry::SetVertexFormat(eRenderVertex_Position3Texture2Color, entries));
    params.mFormatHash = 11;
    params.mIndexType = eRenderIndex_Own;
    params.mVertexCount = 4;
    params.mIndexCount = 6;
    RenderFrameUpdateList list(mHeap, 1);
    RenderDynamicDrawResult result;
    RenderGeometry::PrepareDynamicDraw(mFrame, list, result, params);
    EXPECT_NE(result.mpVertexData, nullptr);
    EXPECT_NE(result.mpIndexData, nullptr);
    EXPECT_EQ(mFrame.mpLast->mIndexCapacity, 16u);
    EXPECT_EQ(list.GetPendingMeshUpdates(), 2);
}

TEST_F(RenderGeometryTest, ReclaimFreesOnlyFreeRecordsUnusedForEightFrames) {
    Draw(100, 10);
    RenderGeometry::Reset(mFrame);
    Draw(105, 20);
    RenderGeometry::Reset(mFrame);
    DynamicDrawData* held = Draw(90, 30);  // held by a frame: never freed
    mWorld.mCurrentFrame = 108;
    EXPECT_EQ(RenderGeometry::ReclaimMemory(1 << 20), 0);
    EXPECT_EQ(mWorld.mReleasedStates.load(), 1);  // 108 - 100 >= 8; 108 - 105 < 8
    EXPECT_EQ(RenderGeometry::GetManager()->mFreeList.mCount, 1);
    // The object cache's reclaim reaches the step through its hook.
    ASSERT_NE(ObjCacheMgr::spRenderGeometryReclaimMemory, nullptr);
    mWorld.mCurrentFrame = 113;
    ObjCacheMgr::spRenderGeometryReclaimMemory(0);
    EXPECT_EQ(mWorld.mReleasedStates.load(), 2);
    EXPECT_EQ(mFrame.mpFirst, held);
    // Age is a signed difference: a record stamped after the given frame is young.
    RenderGeometry::Reset(mFrame);
    mWorld.mCurrentFrame = 80;
    RenderGeometry::ReclaimMemory(0);
    EXPECT_EQ(mWorld.mReleasedStates.load(), 2);
    // EndFrame frees after 900 frames.
    RenderGeometry::EndFrame(989);
    EXPECT_EQ(mWorld.mReleasedStates.load(), 2);
    RenderGeometry::EndFrame(990);
    EXPECT_EQ(mWorld.mReleasedStates.load(), 3);
}

TEST_F(RenderGeometryTest, FixedLayouts) {
    struct Case {
        int mLayout;
        std::vector<std::array<int, 3>> mEntries;
    };
    const Case cases[] = {
        {0, {{2, 0, 0}}},  {1, {{1, 0, 0}}},  {2, {{25, 5, 0}}}, {3, {{1, 6, 0}}},
        {4, {{25, 5, 1}}}, {5, {{20, 3, 0}}}, {6, {{2, 0, 0}, {25, 5, 0}}}, {7, {{1, 0, 0}, {25, 5, 0}}},
        {8, {{1, 0, 0}, {1, 6, 0}}}, {9, {{2, 0, 0}, {1, 6, 0}}}, {10, {{2, 0, 0}, {2, 6, 0}}},
        {11, {{2, 0, 0}, {1, 6, 0}, {25, 5, 0}}}, {12, {}}, {-1, {}},
    };
    for (const Case& c : cases) {
        ZqMeshBufferFormatEntry entries[32];
        const int n = RenderGeometry::SetVertexFormat(RenderVertexFormat(c.mLayout), entries);
        ASSERT_EQ(n, int(c.mEntries.size())) << c.mLayout;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(int(entries[i].mFormat), c.mEntries[i][0]) << c.mLayout;
            EXPECT_EQ(int(entries[i].mAttribute), c.mEntries[i][1]) << c.mLayout;
            EXPECT_EQ(entries[i].mAttributeIndex, c.mEntries[i][2]) << c.mLayout;
        }
        EXPECT_EQ(entries[n].mFormat, eGFXPlatformVertexFormat_Unknown) << c.mLayout;
    }
    FakeState state{"s"};
    EXPECT_EQ(RenderGeometry::CreateVertexBuffer(AsState(state), 4, RenderVertexFormat(12), eGFXPlatformUsage_Static),
              nullptr);
}

// Preparing on one thread while another hands frames back and ends frames: every record is either in a
// frame or free, none is lost or freed twice. Each record has one vertex state, so the records made are the
// states made, and the records destroyed the states released.
TEST_F(RenderGeometryTest, PreparingWhileTheRenderThreadHandsBackAndEndsFrames) {
    constexpr int kFrames = 400;
    constexpr int kDraws = 8;
    std::atomic<RenderDynamicGeometry*> handed{nullptr};
    std::atomic<bool> done{false};
    int handedBack = 0;  // records the render thread returned to the pool
    // The render thread's frames follow the main thread's, as in the engine (the records age by them): it ends
    // a frame again and again while it waits for the next one.
    std::thread render([&] {
        uint32_t frame = 0, ends = 0;
        while (!done.load() || handed.load() != nullptr) {
            if (RenderDynamicGeometry* g = handed.exchange(nullptr)) {
                handedBack += g->mCount;
                RenderGeometry::Reset(*g);
                delete g;
                ++frame;
            }
            RenderGeometry::EndFrame(frame);
            if ((++ends & 15) == 0) RenderGeometry::ReclaimMemory(0);
        }
    });
    int handedOut = 0;        // records the frames took
    int framesWithFault = 0;  // frames holding fewer records than draws, or a record twice
    for (int f = 0; f < kFrames; ++f) {
        auto* geometry = new RenderDynamicGeometry();
        LinearHeap heap(4096);
        RenderFrameUpdateList list(heap, uint32_t(f));
        for (int d = 0; d < kDraws; ++d) {
            RenderDynamicDrawResult result;
            RenderGeometry::PrepareDynamicDraw(*geometry, list, result, eRenderVertex_Position3Color,
                                               unsigned(4 + d * 7), d % 2 ? eRenderIndex_Quads : eRenderIndex_None);
        }
        std::set<DynamicDrawData*> records;
        for (DynamicDrawData* r = geometry->mpFirst; r != nullptr && records.size() <= size_t(kDraws); r = r->mpNext)
            records.insert(r);
        if (geometry->mCount != kDraws || records.size() != size_t(kDraws)) ++framesWithFault;
        handedOut += geometry->mCount;
        while (handed.load() != nullptr) std::this_thread::yield();
        handed = geometry;
    }
    done = true;
    render.join();

    EXPECT_EQ(framesWithFault, 0);
    EXPECT_EQ(handedOut, kFrames * kDraws);
    EXPECT_EQ(handedBack, handedOut);
    // Every record made is free now or destroyed, and the free list holds as many as it counts.
    DynamicGeometryManager* manager = RenderGeometry::GetManager();
    int free = 0;
    for (DynamicDrawData* r = manager->mFreeList.mpFirst; r != nullptr && free <= handedOut; r = r->mpNext) ++free;
    EXPECT_EQ(free, manager->mFreeList.mCount);
    EXPECT_EQ(mWorld.mCreatedStates.load(), mWorld.mReleasedStates.load() + free);
}

}  // namespace
