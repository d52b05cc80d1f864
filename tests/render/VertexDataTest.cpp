// Vertex data: format conversion, the stream table, layouts and their hash, mesh buffers and vertex states
// with their stored form, creation jobs with resubmission and their limit, and a state created by a job drawn
// on the headless context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GFXPlatformSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqMeshVertexFormat.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

// ---- Conversion, streams, pixel size (no state)

template <size_t N>
std::vector<uint8_t> VDConvert(GFXPlatformVertexFormat format, const float (&value)[N]) {
    float v[4] = {0, 0, 0, 0};
    std::copy(value, value + N, v);
    std::vector<uint8_t> out(20, 0xAB);
    ZqMeshUtil::ConvertVertexFromFloat(out.data(), v, format);
    return out;
}

template <class T>
std::vector<T> VDAs(const std::vector<uint8_t>& bytes, size_t count) {
    std::vector<T> out(count);
    std::memcpy(out.data(), bytes.data(), sizeof(T) * count);
    return out;
}

TEST(VertexFormat, ConversionTruncatesAfterClampingAndPacksElevenElevenTen) {
    EXPECT_EQ(VDAs<uint8_t>(VDConvert(GFXPlatformVertexFormat(25), {1.0f, 0.5f, 0.0f, 2.0f}), 4),
              (std::vector<uint8_t>{255, 127, 0, 255}));
    EXPECT_EQ(VDAs<int8_t>(VDConvert(GFXPlatformVertexFormat(24), {-1.0f, -1.5f, 0.999f, 1.0f}), 4),
              (std::vector<int8_t>{-127, -128, 126, 127}));
    EXPECT_EQ(VDAs<int16_t>(VDConvert(GFXPlatformVertexFormat(18), {-1.0f, 1.0f}), 2),
              (std::vector<int16_t>{-32767, 32767}));
    EXPECT_EQ(VDAs<int16_t>(VDConvert(GFXPlatformVertexFormat(14), {40000.0f, -40000.0f}), 2),
              (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(VDAs<uint16_t>(VDConvert(GFXPlatformVertexFormat(21), {1.0f, 0.5f, -1.0f, 2.0f}), 4),
              (std::vector<uint16_t>{65535, 32767, 0, 65535}));
    EXPECT_EQ(VDAs<uint32_t>(VDConvert(GFXPlatformVertexFormat(26), {1.0f, -1.0f, 0.0f}), 1)[0], 0x002003FFu);
    EXPECT_EQ(VDAs<uint32_t>(VDConvert(GFXPlatformVertexFormat(26), {0.0f, 0.0f, -1.0f}), 1)[0], 0x80000000u);
    // Components beyond the range are clamped first: 5 packs as 1.
    EXPECT_EQ(VDAs<uint32_t>(VDConvert(GFXPlatformVertexFormat(26), {5.0f, 0.0f, 1.0f}), 1)[0],
              (511u << 22) | 1023u);
    // Half formats write binary16; the rest of the destination stays.
    const std::vector<uint8_t> half = VDConvert(GFXPlatformVertexFormat(4), {1.0f, -2.0f, 7.0f, 7.0f});
    EXPECT_EQ(VDAs<uint16_t>(half, 2), (std::vector<uint16_t>{0x3C00, 0xC000}));
    EXPECT_EQ(half[4], 0xAB);
    EXPECT_EQ(VDAs<uint16_t>(VDConvert(GFXPlatformVertexFormat(5), {0.5f, 0.0f, 65504.0f, 1e6f}), 4),
              (std::vector<uint16_t>{0x3800, 0x0000, 0x7BFF, 0x7C00}));
    const std::vector<uint8_t> floats = VDConvert(GFXPlatformVertexFormat(2), {1.5f, -2.0f, 3.0f, 9.0f});
    EXPECT_EQ(VDAs<float>(floats, 3), (std::vector<float>{1.5f, -2.0f, 3.0f}));
    EXPECT_EQ(floats[12], 0xAB);
    // The 32-bit integer formats and unknown values write nothing.
    for (int format : {6, 7, 8, 9, 10, 11, 12, 13, 27, -1})
        EXPECT_EQ(VDConvert(GFXPlatformVertexFormat(format), {1.0f, 2.0f, 3.0f, 4.0f}), std::vector<uint8_t>(20, 0xAB))
            << format;
}

TEST(VertexFormat, StreamConversionWritesAtOffsetAndStride) {
    const float values[8] = {1, 0, 0, 1, 0, 1, 0, 0.2f};
    std::vector<uint8_t> out(16, 0);
    ZqMeshUtil::ConvertVertexStreamFromFloat(out.data(), values, 2, GFXPlatformVertexFormat(25), 8, 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 51}));
}

TEST(VertexFormat, EndianSwapByComponentSize) {
    struct Case {
        GFXPlatformVertexSizeType mSize;
        unsigned mCount;
        ZqMeshEndianType mEndian;
        std::vector<uint8_t> mExpected;
    };
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {eGFXPlatformSize_8Bit, 4, eZqMeshEndian_BigWordSwapped, {4, 3, 2, 1, 5, 6, 7, 8}},
        {eGFXPlatformSize_8Bit, 4, eZqMeshEndian_Big, data},
        {eGFXPlatformSize_8Bit, 4, eZqMeshEndian_Little, data},
        {eGFXPlatformSize_Packed, 1, eZqMeshEndian_Big, {4, 3, 2, 1, 5, 6, 7, 8}},
        {eGFXPlatformSize_32Bit, 2, eZqMeshEndian_Big, {4, 3, 2, 1, 8, 7, 6, 5}},
        {eGFXPlatformSize_16Bit, 3, eZqMeshEndian_Big, {2, 1, 4, 3, 6, 5, 7, 8}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = data;
        ZqMeshUtil::EndianSwapVertex(bytes.data(), c.mCount, c.mSize, c.mEndian);
        EXPECT_EQ(bytes, c.mExpected) << int(c.mSize) << " " << int(c.mEndian);
    }
    EXPECT_EQ(ZqMeshUtil::GetEndianTypeForPlatform(4), eZqMeshEndian_BigWordSwapped);
    EXPECT_EQ(ZqMeshUtil::GetEndianTypeForPlatform(6), eZqMeshEndian_Little);
}

TEST(VertexFormat, StreamTableAndPixelSize) {
    ZqMeshUtil::InitializeVertexStreams();
    EXPECT_EQ(ZqMeshUtil::FindMeshVertexStream(eGFXPlatformAttribute_TexCoord, 5), 6);
    EXPECT_EQ(ZqMeshUtil::FindMeshVertexStream(eGFXPlatformAttribute_TexCoord, 0), 28);
    EXPECT_EQ(ZqMeshUtil::FindMeshVertexStream(eGFXPlatformAttribute_Color, 1), 21);
    EXPECT_EQ(ZqMeshUtil::FindMeshVertexStream(eGFXPlatformAttribute_Position, 1), -1);
    EXPECT_EQ(ZqMeshUtil::FindMeshVertexStream(GFXPlatformVertexAttribute(-1), 0), 9);
    EXPECT_EQ(ZqMeshUtil::GetColorStreams(), 0x300000u);
    EXPECT_EQ(ZqMeshUtil::GetTexCoordStreams(), 0xF0000000u);
    EXPECT_EQ(ZqMeshUtil::GetVertexStreamDesc(32).mAttribute, -1);

    ZqMeshPixelSizeParams params;
    ZqMeshUtil::GetPixelSizeParams(params, 2.0f, 1.5707964f, 100);
    EXPECT_EQ(ZqMeshUtil::GetPixelSize(1.998f, params), 100.0f);
    EXPECT_EQ(ZqMeshUtil::GetPixelSize(5.0f, 2.0f, 1.5707964f, 100), 100.0f);
    EXPECT_EQ(ZqMeshUtil::GetPixelSize(-1.0f, params), 0.0f);
    // 100 / tan(45 degrees) * tan(asin(0.5)) = 100 / sqrt(3).
    EXPECT_NEAR(ZqMeshUtil::GetPixelSize(1.0f, params), 57.735f, 1e-3f);
    EXPECT_NEAR(ZqMeshUtil::GetPixelSize(1.0f, 2.0f, 1.5707964f, 100), 57.735f, 1e-3f);
}

// ---- Layouts, buffers, states (no context)

std::vector<ZqMeshBufferFormatEntry> VDEntries(std::initializer_list<std::array<int, 3>> words) {
    std::vector<ZqMeshBufferFormatEntry> entries;
    for (const auto& w : words)
        entries.push_back({GFXPlatformVertexFormat(w[0]), GFXPlatformVertexAttribute(w[1]), w[2]});
    return entries;
}

TEST(VertexLayout, HashIsWordFnvOne) {
    EXPECT_EQ(ZqMeshUtil::HashVertexFormat(nullptr, 0), 0x811C9DC5u);
    const auto one = VDEntries({{2, 0, 0}});
    EXPECT_EQ(ZqMeshUtil::HashVertexFormat(one.data(), 1), 0xFEAC02E5u);
    const auto three = VDEntries({{2, 0, 0}, {25, 5, 0}, {1, 6, 0}});
    EXPECT_EQ(ZqMeshUtil::HashVertexFormat(three.data(), 3), 0x94A785C4u);
}

TEST(VertexLayout, OffsetsFollowFormatSizesAndALaterBufferTakesItsAttributes) {
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const auto entries = VDEntries({{2, 0, 0}, {25, 5, 0}, {1, 6, 0}});
    int slots[3] = {};
    ZqMeshBuffer* first = ZqMeshUtil::CreateVertexBuffer(*state, 5, entries.data(), 3, eGFXPlatformUsage_Static,
                                                         eGFXPlatformVertexFrequency_Instance, slots);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mStride, 24u);
    EXPECT_EQ(first->mCount, 5u);
    EXPECT_EQ(first->mBufferUsage, 1);
    EXPECT_EQ(first->mIndexFormat, eGFXPlatformIndexFormat_None);
    EXPECT_EQ(first->GetRefCount(), 1);  // the state's
    EXPECT_EQ(std::vector<int>(slots, slots + 3), (std::vector<int>{0, 1, 2}));
    const uint32_t offsets[3] = {0, 12, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(state->mAttributes[i].mBufferOffset, offsets[i]);
        EXPECT_EQ(state->mAttributes[i].mBufferIndex, 0u);
        EXPECT_EQ(state->mAttributes[i].mFrequency, 1);
    }
    // A second buffer with the texture coordinate takes that attribute over, at offset 0.
    const auto texcoord = VDEntries({{1, 6, 0}});
    ZqMeshBuffer* second = ZqMeshUtil::CreateVertexBuffer(*state, 7, texcoord.data(), 1, eGFXPlatformUsage_Dynamic,
                                                          eGFXPlatformVertexFrequency_Vertex, nullptr);
    EXPECT_EQ(second->mStride, 8u);
    EXPECT_EQ(state->mAttributeCount, 3u);
    EXPECT_EQ(state->mVertexBufferCount, 2u);
    EXPECT_EQ(state->mAttributes[2].mBufferIndex, 1u);
    EXPECT_EQ(state->mAttributes[2].mBufferOffset, 0u);
    EXPECT_EQ(ZqMeshUtil::GetVertexCount(*state), 7u);
    EXPECT_EQ(ZqMeshUtil::GetAttributeIndex(*state, eGFXPlatformAttribute_Color, 0), 1);
    EXPECT_EQ(ZqMeshUtil::GetAttributeIndex(*state, eGFXPlatformAttribute_Color, 1), -1);
    EXPECT_EQ(ZqMeshUtil::GetVertexBufferIndex(*state, second), 1);
    EXPECT_EQ(ZqMeshUtil::GetGFXMemoryUsage(*state), 5u * 24 + 7u * 8);
    // A new state's unused slots keep the default attribute.
    EXPECT_EQ(state->mAttributes[3].mAttribute, -1);
    EXPECT_EQ(state->mAttributes[3].mFormat, eGFXPlatformVertexFormat_Float4);
}

TEST(VertexLayout, CloneSharesAndMergeJoinsWithoutDuplicates) {
    Ptr<ZqMeshVertexState> a = new ZqMeshVertexState();
    const auto pc = VDEntries({{2, 0, 0}, {25, 5, 0}});
    ZqMeshBuffer* buffer = ZqMeshUtil::CreateVertexBuffer(*a, 3, pc.data(), 2, eGFXPlatformUsage_Static,
                                                          eGFXPlatformVertexFrequency_Vertex, nullptr);
    a->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(6, eGFXPlatformIndexFormat_U32, eGFXPlatformUsage_Static);
    EXPECT_EQ(a->mpIndexBuffer->mStride, 4u);
    a->mVertexCountPerInstance = 4;

    Ptr<ZqMeshVertexState> clone = ZqMeshUtil::Clone(*a);
    EXPECT_EQ(clone->mpSourceState.get(), a.get());
    EXPECT_EQ(clone->mpVertexBuffer[0].get(), buffer);
    EXPECT_EQ(clone->mpIndexBuffer.get(), a->mpIndexBuffer.get());
    EXPECT_EQ(buffer->GetRefCount(), 2);
    EXPECT_EQ(clone->mAttributeCount, 2u);
    EXPECT_EQ(clone->mVertexCountPerInstance, 0u);

    // Merging a state into itself changes nothing.
    ZqMeshUtil::MergeVertexState(*a, *a);
    EXPECT_EQ(a->mVertexBufferCount, 1u);
    EXPECT_EQ(a->mAttributeCount, 2u);

    // b holds a colour buffer of its own and the same position buffer in another slot.
    Ptr<ZqMeshVertexState> b = new ZqMeshVertexState();
    const auto colour1 = VDEntries({{25, 5, 1}});
    ZqMeshUtil::CreateVertexBuffer(*b, 3, colour1.data(), 1, eGFXPlatformUsage_Static,
                                   eGFXPlatformVertexFrequency_Vertex, nullptr);
    ZqMeshUtil::AddVertexBuffer(*b, buffer);
    const int pos = ZqMeshUtil::AddAttribute(*b, eGFXPlatformAttribute_Position, 0);
    b->mAttributes[pos].mBufferIndex = 1;
    b->mAttributes[pos].mFormat = GFXPlatformVertexFormat(1);
    b->mAttributes[pos].mBufferOffset = 4;
    ZqMeshUtil::MergeVertexState(*a, *b);
    EXPECT_EQ(a->mVertexBufferCount, 2u);  // the shared buffer is not added twice
    EXPECT_EQ(a->mAttributeCount, 3u);
    const int colour = ZqMeshUtil::GetAttributeIndex(*a, eGFXPlatformAttribute_Color, 1);
    ASSERT_EQ(colour, 2);
    EXPECT_EQ(a->mAttributes[colour].mBufferIndex, 1u);
    EXPECT_EQ(a->mAttributes[0].mBufferIndex, 0u);  // b's slot 1 is a's slot 0
    EXPECT_EQ(a->mAttributes[0].mBufferOffset, 4u);
    EXPECT_EQ(a->mAttributes[0].mFormat, GFXPlatformVertexFormat(1));
    EXPECT_NE(a->mpIndexBuffer, nullptr);  // b has none: a keeps its own
}

TEST(MeshBuffer, CopiesGrowOnlyWhenNeededAndUploadsNeedAContext) {
    Ptr<ZqMeshBuffer> buffer = ZqMeshUtil::CreateVertexBuffer(10, 4, eGFXPlatformUsage_Dynamic);
    auto* first = static_cast<uint32_t*>(ZqMeshUtil::AllocateBuffer(*buffer));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    first[7] = 77;
    buffer->mCount = 8;
    EXPECT_EQ(ZqMeshUtil::AllocateBuffer(*buffer), first);
    EXPECT_EQ(first[7], 77u);
    buffer->mCount = 12;
    EXPECT_NE(ZqMeshUtil::AllocateBuffer(*buffer), nullptr);
    EXPECT_EQ(buffer->mCPUCapacity, 12u);
    EXPECT_EQ(ZqMeshUtil::GetGFXMemoryUsage(*buffer), 48u);

    // Without a CPU copy nothing is uploaded and that counts as success; without a context creation fails
    // and the capacity still records the request.
    Ptr<ZqMeshBuffer> empty = ZqMeshUtil::CreateVertexBuffer(3, 4, eGFXPlatformUsage_Static);
    EXPECT_TRUE(ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*empty));
    EXPECT_EQ(empty->mGFXCapacity, 0u);
    EXPECT_FALSE(ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*buffer));
    EXPECT_EQ(buffer->mGFXCapacity, 12u);
    EXPECT_EQ(buffer->mpGFXBuffer, nullptr);
    // A size beyond 32 bits is refused before anything is asked of the platform.
    Ptr<ZqMeshBuffer> huge = ZqMeshUtil::CreateVertexBuffer(0x40000000u, 16, eGFXPlatformUsage_Static);
    EXPECT_EQ(ZqMeshUtil::AllocateBuffer(*huge), nullptr);
    EXPECT_FALSE(ZqMeshUtil::UpdateGFXBuffer(*huge, huge->mCount, nullptr));

    EXPECT_TRUE(ZqMeshUtil::IsGFXBufferReallocation(eGFXPlatformUsage_Static, 10, 5));
    EXPECT_TRUE(ZqMeshUtil::IsGFXBufferReallocation(eGFXPlatformUsage_Dynamic, 4, 5));
    EXPECT_FALSE(ZqMeshUtil::IsGFXBufferReallocation(eGFXPlatformUsage_Dynamic, 5, 5));
}

// ---- Stored form

// Threads, memory and the async heap for meta streams; the job scheduler on demand.
class VertexStateStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        ZqMeshUtil::Initialize();
    }
    void TearDown() override {
        ZqMeshUtil::Shutdown();
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    void StartJobs() {
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetMaxRenderThreads(1);
    }
};

Ptr<DataStream> VDWrite(const std::function<void(MetaStream&)>& write) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    write(out);
    return out.CloseAndDetachStream();
}

std::vector<uint8_t> VDBytesOf(const Ptr<DataStream>& stream, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    if (!stream) return {};
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = size;
    EXPECT_TRUE(stream->InternalRead(op));
    bytes.resize(op.mProcessedBytes);
    return bytes;
}

// A stored state as raw words: members, attributes, the index flag, buffer records, then the async bytes.
struct VDStoredState {
    uint32_t mMembers[3] = {0, 1, 2};
    std::vector<std::array<int32_t, 5>> mAttributes = {{0, 2, 0, 0, 0}, {5, 25, 0, 0, 12}};
    std::vector<std::array<int32_t, 5>> mBuffers = {{1, 1, -1, 3, 16}};
    std::vector<uint8_t> mAsync = std::vector<uint8_t>(48, 7);

    Ptr<DataStream> Write() const {
        return VDWrite([&](MetaStream& s) {
            for (uint32_t m : mMembers) {
                unsigned v = m;
                s.serialize_uint(v);
            }
            for (const auto& a : mAttributes)
                for (int32_t w : a) {
                    int v = w;
                    s.serialize_int(v);
                }
            bool flag = false;
            s.serialize_bool(flag);
            for (const auto& b : mBuffers)
                for (int32_t w : b) {
                    int v = w;
                    s.serialize_int(v);
                }
            if (!mAsync.empty() && s.BeginAsyncSection()) {
                s.WriteData(mAsync.data(), unsigned(mAsync.size()));
                s.EndAsyncSection();
            }
        });
    }
};

// Reads through the type's registered SerializeAsync.
int VDRead(const Ptr<DataStream>& file, Ptr<ZqMeshVertexState>& state) {
    MetaStream in;
    EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    state = new ZqMeshVertexState();
    return PerformMetaOperation(state.get(), eMetaOpSerializeAsync, nullptr, &in);
}

TEST_F(VertexStateStreamTest, WrittenStatesReadBackWithTheirContents) {
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    state->mVertexCountPerInstance = 4;
    const auto pc = VDEntries({{2, 0, 0}, {25, 5, 0}});
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 2, pc.data(), 2, eGFXPlatformUsage_Dynamic,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    auto* v = static_cast<uint8_t*>(ZqMeshUtil::AllocateBuffer(*vertices));
    for (int i = 0; i < 32; ++i) v[i] = uint8_t(i + 1);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    auto* indices = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
    indices[0] = 1, indices[1] = 0, indices[2] = 1;  // within the two vertices
    const Ptr<DataStream> file = VDWrite([&](MetaStream& s) { EXPECT_EQ(state->SerializeAsync(s), 1); });

    // Without a job scheduler the contents stay in the buffers' data streams.
    Ptr<ZqMeshVertexState> read;
    ASSERT_EQ(VDRead(file, read), 1);
    EXPECT_EQ(read->mVertexCountPerInstance, 4u);
    EXPECT_EQ(read->mVertexBufferCount, 1u);
    ASSERT_EQ(read->mAttributeCount, 2u);
    EXPECT_EQ(read->mAttributes[1].mAttribute, eGFXPlatformAttribute_Color);
    EXPECT_EQ(read->mAttributes[1].mFormat, GFXPlatformVertexFormat(25));
    EXPECT_EQ(read->mAttributes[1].mBufferOffset, 12u);
    ASSERT_NE(read->mpIndexBuffer, nullptr);
    EXPECT_EQ(read->mpIndexBuffer->mIndexFormat, eGFXPlatformIndexFormat_U16);
    EXPECT_EQ(VDBytesOf(read->mpIndexBuffer->mpAsyncDataStream, 64), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0}));
    const ZqMeshBuffer& b = *read->mpVertexBuffer[0];
    EXPECT_EQ(b.mResourceUsage, eGFXPlatformUsage_Dynamic);
    EXPECT_EQ(b.mCount, 2u);
    EXPECT_EQ(b.mStride, 16u);
    EXPECT_EQ(VDBytesOf(b.mpAsyncDataStream, 64), std::vector<uint8_t>(v, v + 32));
    EXPECT_EQ(b.mpCPUBuffer, nullptr);
    EXPECT_TRUE(read->IsJobFinishedSuccess());  // no job was started
    ZqMeshVertexPointer pointer;
    EXPECT_FALSE(ZqMeshUtil::GetCPUVertexBuffer(*read, pointer, eGFXPlatformAttribute_Position, 0));
    ASSERT_TRUE(ZqMeshUtil::GetCPUVertexBuffer(*state, pointer, eGFXPlatformAttribute_Color, 0));
    EXPECT_EQ(pointer.mpData, v + 12);
    EXPECT_EQ(pointer.mStride, 16u);
    ZqMeshIndexPointer index;
    ASSERT_TRUE(ZqMeshUtil::GetCPUIndexBuffer(*state, index));
    EXPECT_EQ(index.mpData, indices);

    // The index flag false leaves the slot as it was.
    VDStoredState plain;
    MetaStream in;
    ASSERT_TRUE(in.Attach(plain.Write(), eMetaStream_Read, MetaStreamParams()));
    Ptr<ZqMeshBuffer> kept = ZqMeshUtil::CreateIndexBuffer(1, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    Ptr<ZqMeshVertexState> again = new ZqMeshVertexState();
    again->mpIndexBuffer = kept;
    EXPECT_EQ(again->SerializeAsync(in), 1);
    EXPECT_EQ(again->mpIndexBuffer, kept);
}

TEST_F(VertexStateStreamTest, HostileStatesAreRefusedWithOneLineNamingTheField) {
    struct Case {
        const char* mField;
        std::function<void(VDStoredState&)> mChange;
    };
    const Case cases[] = {
        {"mVertexBufferCount 17", [](VDStoredState& s) { s.mMembers[1] = 17; }},
        {"mAttributeCount 33", [](VDStoredState& s) { s.mMembers[2] = 33; }},
        {"mBufferIndex 1", [](VDStoredState& s) { s.mAttributes[1][3] = 1; }},
        {"mFormat 27", [](VDStoredState& s) { s.mAttributes[0][1] = 27; }},
        {"mBufferOffset 13", [](VDStoredState& s) { s.mAttributes[1][4] = 13; }},
        {"mCount 1073741824 x mStride 16", [](VDStoredState& s) { s.mBuffers[0][3] = 0x40000000; }},
        {"mCount 4 x mStride 16", [](VDStoredState& s) { s.mBuffers[0][3] = 4; }},
        {"no async section", [](VDStoredState& s) { s.mAsync.clear(); }},
        {"vertex buffer 0 is cut short", [](VDStoredState& s) { s.mBuffers.clear(); }},
    };
    for (const Case& c : cases) {
        VDStoredState stored;
        c.mChange(stored);
        RenderConsoleCapture console;
        Ptr<ZqMeshVertexState> state;
        EXPECT_EQ(VDRead(stored.Write(), state), 0) << c.mField;
        ASSERT_EQ(console.Lines().size(), 1u) << c.mField;
        EXPECT_NE(console.Lines()[0].find(c.mField), std::string::npos) << console.Lines()[0];
        EXPECT_EQ(console.Lines()[0].rfind("Vertex state in ", 0), 0u) << console.Lines()[0];
        EXPECT_LE(state->mAttributeCount, 32u);
        EXPECT_LE(state->mVertexBufferCount, 16u);
    }
    // The unchanged record reads.
    RenderConsoleCapture console;
    Ptr<ZqMeshVertexState> state;
    EXPECT_EQ(VDRead(VDStoredState().Write(), state), 1);
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(VertexStateStreamTest, TextureIndicesStoreOnlyTheirSetSlots) {
    ZqMeshTextureIndices written;
    written.mIndex[1] = 4;
    const Ptr<DataStream> file = VDWrite([&](MetaStream& s) { EXPECT_EQ(written.SerializeAsync(s), 1); });
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    std::vector<int> words(3);
    for (int& w : words) in.serialize_int(w);
    EXPECT_EQ(words, (std::vector<int>{1, 4, -1}));

    const Ptr<DataStream> stored = VDWrite([](MetaStream& s) {
        for (int w : {0, 7, 5, 3, -1}) s.serialize_int(w);
    });
    MetaStream again;
    ASSERT_TRUE(again.Attach(stored, eMetaStream_Read, MetaStreamParams()));
    ZqMeshTextureIndices read;
    read.mIndex[1] = 9;
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &again), eMetaOpResultSuccess);
    EXPECT_EQ(read.mIndex[0], 7);
    EXPECT_EQ(read.mIndex[1], 9);
}

// ---- Creation jobs, waits and resubmission (no context: every GPU buffer fails to be created)

TEST_F(VertexStateStreamTest, FailingCreationsAreResubmittedTwiceThenGivenUp) {
    StartJobs();
    Ptr<ZqMeshVertexState> state;
    ASSERT_EQ(VDRead(VDStoredState().Write(), state), 1);
    EXPECT_EQ(state->WaitJob(), eJobResult_OutOfMemory);  // the platform made no buffer
    EXPECT_NE(state->mpVertexBuffer[0]->mpAsyncDataStream, nullptr);  // kept for another try

    // A clone waits for its source too.
    Ptr<ZqMeshVertexState> clone = ZqMeshUtil::Clone(*state);
    LinearHeap heap(4096);
    RenderConsoleCapture console;
    int frames = 0;
    for (; frames < 6; ++frames) {
        heap.FreeAll();
        RenderFrameUpdateList list(heap, 10 + frames);
        ZqMeshUtil::SetUsedOnFrame(*clone, list);
        EXPECT_EQ(clone->GetLastUsedFrame(), uint32_t(10 + frames));
        RenderUpdateListResult result;
        if (list.BeginFrame(result, eRenderFrameWait_Block, list.GetFrameIndex()) == 0) break;
        list.ResubmitFailedJobs();
        EXPECT_EQ(state->WaitJob(), eJobResult_OutOfMemory);
    }
    // Frames 0 and 1 resubmit (attempts 2 and 3), frame 2 gives up and drops its wait, frame 3 draws.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(state->mCreationAttempts.load(), 3);
    EXPECT_TRUE(state->mbCreationFailed.load());
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("failed to be created 3 times"), std::string::npos);
    GFXPlatformVertexStateParams params;
    EXPECT_FALSE(ZqMeshUtil::GetPlatformVertexStateParams(*state, {}, params));
    EXPECT_FALSE(ZqMeshUtil::ResubmitFailedJob(state.get(), nullptr));
    EXPECT_EQ(console.Lines().size(), 1u);
}

TEST_F(VertexStateStreamTest, StatesWithoutGPUBuffersAreNotDrawn) {
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const auto p = VDEntries({{2, 0, 0}});
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, p.data(), 1, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    GFXPlatformVertexStateParams params;
    EXPECT_FALSE(ZqMeshUtil::GetPlatformVertexStateParams(*state, {}, params));
    GFXPlatformBuffer standIn;  // any record will do: nothing draws here
    vertices->mpGFXBuffer = &standIn;
    EXPECT_TRUE(ZqMeshUtil::GetPlatformVertexStateParams(*state, {}, params));
    EXPECT_EQ(params.mVertexBuffers[0].mpBuffer, &standIn);
    EXPECT_EQ(params.mVertexBuffers[0].mStride, 12u);
    EXPECT_EQ(params.mAttributeCount, 1u);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    EXPECT_FALSE(ZqMeshUtil::GetPlatformVertexStateParams(*state, {}, params));
    vertices->mpGFXBuffer = nullptr;
}

// Loading threads read states while the frame thread waits for them, resubmits and drops them: every
// state ends given up and every job's reference goes. Run under ThreadSanitizer.
TEST_F(VertexStateStreamTest, StressLoadingWaitingAndResubmittingOnSeveralThreads) {
    StartJobs();
    const Ptr<DataStream> file = VDStoredState().Write();
    constexpr int kStates = 24;
    std::vector<Ptr<ZqMeshVertexState>> states(kStates);
    std::atomic<bool> ready[kStates] = {};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t)
        loaders.emplace_back([&, t] {
            for (int i = t; i < kStates; i += 3) {
                Ptr<ZqMeshVertexState> state;
                EXPECT_EQ(VDRead(file, state), 1);
                states[i] = state;
                ready[i].store(true, std::memory_order_release);
            }
        });
    LinearHeap heap(1 << 16);
    RenderConsoleCapture console;
    for (uint32_t frame = 0;; ++frame) {
        heap.FreeAll();
        RenderFrameUpdateList list(heap, frame);
        int given = 0;
        for (int i = 0; i < kStates; ++i) {
            if (!ready[i].load(std::memory_order_acquire)) continue;
            ZqMeshUtil::SetUsedOnFrame(*states[i], list);
            given += states[i]->mbCreationFailed.load() ? 1 : 0;
        }
        if (given == kStates) break;
        RenderUpdateListResult result;
        while (list.BeginFrame(result, eRenderFrameWait_Block, frame) != 0) list.ResubmitFailedJobs();
        ASSERT_LT(frame, 100000u);
        if (list.GetPendingJobOwnerWaits() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (std::thread& t : loaders) t.join();
    for (const Ptr<ZqMeshVertexState>& s : states) {
        // A completion may still be letting go of its reference after the waiter went on.
        for (int i = 0; i < 1000 && s->GetRefCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(s->GetRefCount(), 1);
        EXPECT_EQ(s->mCreationAttempts.load(), 3);
    }
    EXPECT_EQ(console.Lines().size(), size_t(kStates));
}

// ---- On the headless context

struct VDColouredVertex {
    float mPosition[3];
    uint8_t mColour[4];
};

class VertexStateOnContext : public RenderJobsOnContext {
protected:
    void Start() { StartWithJobs(false); }
};

// A state read from a stream is created by render jobs on a worker while this thread, which holds the
// context, waits for the frame; every GL call runs here. The triangle it draws has its vertex colour inside
// and the clear colour outside.
TEST_F(VertexStateOnContext, AStateCreatedByAJobDrawsItsTriangle) {
    Start();
    const VDColouredVertex vertices[3] = {
        {{-0.5f, -0.5f, 0.0f}, {51, 102, 153, 255}},
        {{0.5f, -0.5f, 0.0f}, {51, 102, 153, 255}},
        {{0.0f, 0.5f, 0.0f}, {51, 102, 153, 255}},
    };
    VDStoredState stored;
    stored.mMembers[1] = 1;
    stored.mAttributes = {{0, 2, 0, 0, 0}, {5, 25, 0, 0, 12}};
    stored.mBuffers = {{0, 1, -1, 3, 16}};
    stored.mAsync.assign(reinterpret_cast<const uint8_t*>(vertices),
                         reinterpret_cast<const uint8_t*>(vertices) + sizeof vertices);
    const Ptr<DataStream> file = stored.Write();

    GLRecorder recorder;
    Ptr<ZqMeshVertexState> state;
    ASSERT_EQ(VDRead(file, state), 1);
    LinearHeap heap(4096);
    {
        RenderFrameUpdateList list(heap, 1);
        ZqMeshUtil::SetUsedOnFrame(*state, list);
        RenderUpdateListResult result;
        EXPECT_EQ(list.BeginFrame(result, eRenderFrameWait_Block, 1), 0);
    }
    EXPECT_TRUE(state->IsJobFinishedSuccess());
    const std::thread::id owner = std::this_thread::get_id();
    const std::vector<GLRecordedCall> calls = recorder.Calls();
    EXPECT_FALSE(recorder.CallsOf(GLEntryPointId::BufferData).empty());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](const GLRecordedCall& c) { return c.mThread != owner; }),
              0);
    EXPECT_EQ(state->mpVertexBuffer[0]->mpAsyncDataStream, nullptr);
    EXPECT_EQ(state->mpVertexBuffer[0]->mGFXCapacity, 3u);

    GFXPlatformShader* vs = MakeShader(
        "attribute vec4 A0_0;\nattribute vec4 A5_0;\nvarying vec4 vColour;\n"
        "void main(){gl_Position=A0_0;vColour=A5_0;}\n",
        false);
    GFXPlatformShader* ps = MakeShader("varying vec4 vColour;\nvoid main(){gl_FragColor=vColour;}\n", true);
    GFXPlatformProgram* program = GFXPlatform::CreateProgram({vs, ps}, String());
    ASSERT_NE(program, nullptr);
    GFXPlatformVertexStateParams params;
    GFXPlatform::GetProgramInfo(params.mProgramInfo, program);
    ASSERT_TRUE(ZqMeshUtil::GetPlatformVertexStateParams(*state, params.mProgramInfo, params));
    GFXPlatformVertexState* platformState = GFXPlatform::CreateVertexState(params);
    ASSERT_NE(platformState, nullptr);

    gGL.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    GFXPlatform::BindProgram(program);
    GFXPlatformDrawParams draw;
    draw.mpVertexState = platformState;
    draw.mRenderState = FlatState();
    draw.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    draw.mMaxIndex = 2;
    draw.mPrimitiveCount = 1;
    GFXPlatform::Draw(draw);
    EXPECT_TRUE(GLRectHasColor(30, 28, 4, 4, {51, 102, 153, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 0, 8, 64, {0, 0, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 56, 64, 8, {0, 0, 0, 255}));

    GFXPlatform::DestroyVertexState(platformState);
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(ps);
    GFXPlatform::DestroyShader(vs);
    state = nullptr;
}

// A static buffer is created anew on every update; a dynamic one is updated in place while it is large
// enough. A state's CPU copies are uploaded by its render job while this thread waits for the frame.
TEST_F(VertexStateOnContext, StaticBuffersAreRecreatedAndDynamicOnesUpdatedInPlace) {
    Start();
    GLRecorder recorder;
    auto made = [&] { return recorder.CallsOf(GLEntryPointId::GenBuffers).size(); };
    const uint32_t data[6] = {1, 2, 3, 4, 5, 6};
    Ptr<ZqMeshBuffer> fixed = ZqMeshUtil::CreateVertexBuffer(4, 4, eGFXPlatformUsage_Static);
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBuffer(*fixed, 4, data));
    EXPECT_EQ(made(), 1u);
    EXPECT_EQ(fixed->mGFXMemoryUsage, 16u);
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBuffer(*fixed, 2, data));
    EXPECT_EQ(made(), 2u);
    EXPECT_EQ(fixed->mGFXCapacity, 2u);

    Ptr<ZqMeshBuffer> dynamic = ZqMeshUtil::CreateVertexBuffer(4, 4, eGFXPlatformUsage_Dynamic);
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBuffer(*dynamic, 4, data));
    GFXPlatformBuffer* first = dynamic->mpGFXBuffer;
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBuffer(*dynamic, 2, data));
    EXPECT_EQ(made(), 3u);
    EXPECT_EQ(dynamic->mpGFXBuffer, first);
    EXPECT_EQ(dynamic->mGFXCapacity, 4u);
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBuffer(*dynamic, 6, data));
    EXPECT_EQ(made(), 4u);
    EXPECT_EQ(dynamic->mGFXCapacity, 6u);

    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    const auto p = VDEntries({{2, 0, 0}});
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 3, p.data(), 1, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    std::memset(ZqMeshUtil::AllocateBuffer(*vertices), 0, 36);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(3, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    std::memset(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer), 0, 6);
    recorder.Clear();
    LinearHeap heap(4096);
    {
        RenderFrameUpdateList list(heap, 3);
        EXPECT_TRUE(ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*state, list));
        EXPECT_EQ(list.GetPendingJobOwnerWaits(), 1);
        RenderUpdateListResult result;
        EXPECT_EQ(list.BeginFrame(result, eRenderFrameWait_Block, 3), 0);
    }
    EXPECT_TRUE(state->IsJobFinishedSuccess());
    EXPECT_EQ(made(), 2u);
    EXPECT_NE(vertices->mpGFXBuffer, nullptr);
    EXPECT_NE(state->mpIndexBuffer->mpGFXBuffer, nullptr);
    const std::thread::id owner = std::this_thread::get_id();
    for (const GLRecordedCall& call : recorder.Calls()) EXPECT_EQ(call.mThread, owner) << call.Name();
}

// A program drawing its vertex colour (attribute 5, index 0); attribute 0 is the position.
struct VDColourProgram {
    GFXPlatformShader* mpVertex = MakeShader(
        "attribute vec4 A0_0;\nattribute vec4 A5_0;\nvarying vec4 vColour;\n"
        "void main(){gl_Position=A0_0;vColour=A5_0;}\n",
        false);
    GFXPlatformShader* mpPixel = MakeShader("varying vec4 vColour;\nvoid main(){gl_FragColor=vColour;}\n", true);
    GFXPlatformProgram* mpProgram = GFXPlatform::CreateProgram({mpVertex, mpPixel}, String());
    ~VDColourProgram() {
        GFXPlatform::DestroyProgram(mpProgram);
        GFXPlatform::DestroyShader(mpPixel);
        GFXPlatform::DestroyShader(mpVertex);
    }
    // Draws the state's triangles from index (or vertex) `start`; false when the state cannot be drawn.
    bool Draw(const ZqMeshVertexState& state, uint32_t triangles, uint32_t maxIndex) {
        GFXPlatformVertexStateParams params;
        GFXPlatform::GetProgramInfo(params.mProgramInfo, mpProgram);
        if (!ZqMeshUtil::GetPlatformVertexStateParams(state, params.mProgramInfo, params)) return false;
        GFXPlatformVertexState* platformState = GFXPlatform::CreateVertexState(params);
        if (platformState == nullptr) return false;
        GFXPlatform::BindProgram(mpProgram);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = platformState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
        draw.mMaxIndex = maxIndex;
        draw.mPrimitiveCount = triangles;
        GFXPlatform::Draw(draw);
        GFXPlatform::DestroyVertexState(platformState);
        return true;
    }
};

// Position (three floats), texture coordinate (two floats), colour (four bytes): dynamic layout 11.
struct VDLayout11Vertex {
    float mPosition[3];
    float mTexCoord[2];
    uint8_t mColour[4];
};

// A dynamic draw with its own indices is staged on the frame's list, uploaded by BeginFrame on this thread
// (which holds the context) and drawn: two triangles, each in its vertices' colour.
TEST_F(VertexStateOnContext, ADynamicDrawWithItsOwnIndicesShowsItsVertexColours) {
    Start();
    RenderGeometry::Initialize();
    VDColourProgram program;
    ASSERT_NE(program.mpProgram, nullptr);
    ZqMeshBufferFormatEntry entries[32];
    const int count = RenderGeometry::SetVertexFormat(eRenderVertex_Position3Texture2Color, entries);
    RenderDynamicDrawParams params;
    params.mpFormat = entries;
    params.mFormatCount = uint32_t(count);
    params.mFormatHash = ZqMeshUtil::HashVertexFormat(entries, uint32_t(count));
    params.mIndexType = eRenderIndex_Own;
    params.mVertexCount = 6;
    params.mIndexCount = 6;
    LinearHeap heap(4096);
    RenderDynamicGeometry geometry;
    {
        RenderFrameUpdateList list(heap, 1);
        RenderDynamicDrawResult result;
        ASSERT_TRUE(RenderGeometry::PrepareDynamicDraw(geometry, list, result, params));
        ASSERT_NE(result.mpVertexState, nullptr);
        ASSERT_NE(result.mpIndexData, nullptr);
        ASSERT_EQ(result.mVertexStride, sizeof(VDLayout11Vertex));
        const VDLayout11Vertex vertices[6] = {
            {{-1, -1, 0}, {0, 0}, {255, 0, 0, 255}},  {{0, -1, 0}, {0, 0}, {255, 0, 0, 255}},
            {{-1, 1, 0}, {0, 0}, {255, 0, 0, 255}},   {{0, -1, 0}, {0, 0}, {0, 85, 170, 255}},
            {{1, -1, 0}, {0, 0}, {0, 85, 170, 255}},  {{1, 1, 0}, {0, 0}, {0, 85, 170, 255}},
        };
        std::memcpy(result.mpVertexData, vertices, sizeof vertices);
        const uint16_t indices[6] = {5, 4, 3, 0, 1, 2};  // drawn from the indices, not in vertex order
        std::memcpy(result.mpIndexData, indices, sizeof indices);
        RenderUpdateListResult applied;
        ASSERT_EQ(list.BeginFrame(applied, eRenderFrameWait_Block, 1), 0);
        gGL.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(program.Draw(*result.mpVertexState, 2, 5));
    }
    EXPECT_TRUE(GLRectHasColor(2, 20, 4, 4, {255, 0, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(58, 40, 4, 4, {0, 85, 170, 255}));
    EXPECT_TRUE(GLRectHasColor(30, 60, 4, 4, {0, 0, 0, 255}));  // above the left triangle's diagonal
    RenderGeometry::Reset(geometry);
    RenderGeometry::Shutdown();
}

// A quad draw takes the render utility's shared quad index list: the quad's four corners all show its colour.
TEST_F(VertexStateOnContext, AQuadDrawShowsAllFourCorners) {
    Start();
    RenderUtility::Initialize();
    VDColourProgram program;
    ASSERT_NE(program.mpProgram, nullptr);
    ZqMeshBuffer* quad = RenderUtility::GetQuadIndices();
    ASSERT_NE(quad, nullptr);

    LinearHeap heap(4096);
    RenderDynamicGeometry geometry;
    {
        RenderFrameUpdateList list(heap, 1);
        RenderDynamicDrawResult result;
        ASSERT_TRUE(RenderGeometry::PrepareDynamicDraw(geometry, list, result, eRenderVertex_Position3Texture2Color,
                                                       4, eRenderIndex_Quads));
        ASSERT_NE(result.mpVertexState, nullptr);
        EXPECT_EQ(result.mpVertexState->mpIndexBuffer.get(), quad);
        const VDLayout11Vertex vertices[4] = {
            {{-0.75f, -0.75f, 0}, {0, 0}, {34, 68, 102, 255}}, {{0.75f, -0.75f, 0}, {1, 0}, {34, 68, 102, 255}},
            {{0.75f, 0.75f, 0}, {1, 1}, {34, 68, 102, 255}},   {{-0.75f, 0.75f, 0}, {0, 1}, {34, 68, 102, 255}},
        };
        std::memcpy(result.mpVertexData, vertices, sizeof vertices);
        RenderUpdateListResult applied;
        ASSERT_EQ(list.BeginFrame(applied, eRenderFrameWait_Block, 1), 0);
        gGL.ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(program.Draw(*result.mpVertexState, 2, 3));
    }
    // The quad covers pixels 8-55 on both axes.
    for (const auto& corner : {std::array<int, 2>{9, 9}, {53, 9}, {53, 53}, {9, 53}})
        EXPECT_TRUE(GLRectHasColor(corner[0], corner[1], 2, 2, {34, 68, 102, 255})) << corner[0] << "," << corner[1];
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 6, {255, 255, 255, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 58, 64, 6, {255, 255, 255, 255}));
    RenderGeometry::Reset(geometry);
    RenderUtility::Shutdown();
    ZqMeshUtil::Initialize();  // the fixture shuts the mesh utility down
}

// A triangle skinned on the CPU by a one-bone palette that moves it right by half the target: the job runs on a
// worker, the frame waits for it and uploads the skinned positions, and the draw shows the triangle's colour at
// its new place and the clear colour at its old one. Its colours stay in the buffer it shares with its mesh.
TEST_F(VertexStateOnContext, ACPUSkinnedTriangleIsDrawnWhereItsBoneMovedIt) {
    Start();
    VDColourProgram program;
    ASSERT_NE(program.mpProgram, nullptr);
    const VDColouredVertex vertices[3] = {
        {{-0.875f, -0.5f, 0.0f}, {51, 102, 153, 255}},
        {{-0.125f, -0.5f, 0.0f}, {51, 102, 153, 255}},
        {{-0.5f, 0.5f, 0.0f}, {51, 102, 153, 255}},
    };
    Ptr<ZqMeshVertexState> source = new ZqMeshVertexState();
    const auto layout = VDEntries({{2, 0, 0}, {25, 5, 0}});
    ZqMeshBuffer* shared = ZqMeshUtil::CreateVertexBuffer(*source, 3, layout.data(), 2, eGFXPlatformUsage_Static,
                                                          eGFXPlatformVertexFrequency_Vertex, nullptr);
    std::memcpy(ZqMeshUtil::AllocateBuffer(*shared), vertices, sizeof vertices);
    ASSERT_TRUE(ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*shared));

    ZqMeshData mesh;
    mesh.mVertexCount = 3;
    mesh.mpCPUSkinningData = new ZqMeshCPUSkinningData();
    ZqMeshCPUSkinningData& skinning = *mesh.mpCPUSkinningData;
    ZqMeshCPUSkinningEntry* run = skinning.mEntries.Push_Back();
    run->mNumVerts = 3;
    run->mBoneCount = 1;
    skinning.mPositionFormat = 2;
    skinning.mWeightFormat = 3;
    skinning.mVertexStreams.mWords[0] = 0x1;
    skinning.mVertexSize = 28;
    std::vector<float> stored;
    for (const VDColouredVertex& v : vertices)
        for (float f : {v.mPosition[0], v.mPosition[1], v.mPosition[2], 1.0f, 0.0f, 0.0f, 0.0f}) stored.push_back(f);
    skinning.mData.SetData(int32_t(stored.size() * sizeof(float)), stored.data(), 16);

    Ptr<ZqMeshVertexState> clone = ZqMeshUtil::Clone(*source);
    ZqMeshCPUSkinningInstance instance;
    ASSERT_TRUE(ZqMeshUtil::InitializeCPUVertexInstance(instance, *clone, mesh));
    *instance.mBonePalette.Push_Back() = 0;
    Matrix4 bone;
    bone.m[3][0] = 1.0f;  // clip space spans 2: half the target
    LinearHeap heap(4096);
    {
        RenderFrameUpdateList list(heap, 1);
        ASSERT_TRUE(ZqMeshUtil::SubmitCPUVertexJobs(list, instance, *clone, &bone, 1, skinning));
        RenderUpdateListResult applied;
        ASSERT_EQ(list.BeginFrame(applied, eRenderFrameWait_Block, 1), 0);
        gGL.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(program.Draw(*clone, 1, 2));
    }
    // The triangle's centre moves from pixel (16, 27) to (48, 27) of the 64-pixel target.
    EXPECT_TRUE(GLRectHasColor(46, 24, 4, 4, {51, 102, 153, 255}));
    EXPECT_TRUE(GLRectHasColor(14, 24, 4, 4, {0, 0, 0, 255}));
    clone = nullptr;
}

}  // namespace
