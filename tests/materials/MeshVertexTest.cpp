// Vertex-animation samples and their mixer, compressed vertex keys, CPU skinning and the light-probe data's
// registration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "LightProbeTestSupport.h"
#include "MeshTestSupport.h"
#include "animation/BitBuffer.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/Thread.h"
#include "mesh/CompressedVertexKeys.h"
#include "mesh/LightProbeData.h"
#include "mesh/VertexCompress.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "mesh/ZqVertexBufferSample.h"
#include "mesh/ZqVertexSampleTracks.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqMeshVertexFormat.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

class MeshVertexTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ZqMeshUtil::Initialize();
        for (float& c : kDefaultContribution) c = 1.0f;
    }
    void TearDown() override {
        mControllers.clear();
        PlaybackController::GarbageCollect();
        ZqMeshUtil::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    PlaybackController* Playing(int priority, float contribution) {
        mControllers.emplace_back(new PlaybackController());
        PlaybackController* controller = mControllers.back().get();
        controller->mPriority = priority;
        controller->mContribution = contribution;
        controller->_SetCachedContribution(contribution, true);
        controller->Play();
        return controller;
    }
    std::vector<Ptr<PlaybackController>> mControllers;
};

ZqPositionSample MVMakeSample(std::initializer_list<float> xyz) {
    ZqPositionSample sample;
    ZqPositionSampleData* data = sample._GetData();
    data->SetNumVerts(int(xyz.size() / 3));
    std::memcpy(data->mpData, xyz.begin(), xyz.size() * sizeof(float));
    return sample;
}

std::vector<float> MVFloats(const ZqVertexSampleDataBase& data) {
    const float* f = data.Vertex(0);
    return std::vector<float>(f, f + 3 * data.mNumVerts);
}

template <class T>
std::vector<float> MVFloats(const ZqVertexBufferSample<T, ZqHeapAllocator>& sample) {
    return sample.mpData ? MVFloats(*sample.mpData) : std::vector<float>();
}

// ---- Samples

TEST_F(MeshVertexTest, BlendAccumulateCopiesAtOneAndGrowsWithZerosAtZero) {
    ZqPositionSample dest = MVMakeSample({1, 2, 3});
    const ZqPositionSample source = MVMakeSample({5, 6, 7, 8, 9, 10});
    dest._GetData()->BlendAccumulate(*source.mpData, 1.0f, 0);
    EXPECT_EQ(MVFloats(dest), MVFloats(source));

    ZqPositionSample grown = MVMakeSample({1, 2, 3});
    grown._GetData()->BlendAccumulate(*source.mpData, 0.0f, 0);
    EXPECT_EQ(MVFloats(grown), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    grown._GetData()->ScaledAccumulate(*source.mpData, 0.5f, 0);
    EXPECT_EQ(MVFloats(grown), (std::vector<float>{3.5f, 5, 6.5f, 4, 4.5f, 5}));
    grown._GetData()->AdditiveSubtract(*source.mpData);
    grown._GetData()->Accumulate(*source.mpData, 0);
    EXPECT_EQ(MVFloats(grown), (std::vector<float>{3.5f, 5, 6.5f, 4, 4.5f, 5}));
}

TEST_F(MeshVertexTest, FinalizeNormalisesAndKeepsTheZeroVector) {
    ZqNormalSample normals;
    ZqNormalSampleData* data = normals._GetData();
    data->SetNumVerts(2);
    const float v[6] = {3, 0, 4, 0, 0, 0};
    std::memcpy(data->mpData, v, sizeof v);
    data->Finalize();
    const std::vector<float> out = MVFloats(normals);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.8f);
    EXPECT_EQ(std::vector<float>(out.begin() + 3, out.end()), (std::vector<float>{0, 0, 0}));
}

TEST_F(MeshVertexTest, WritingThroughASharingSampleLeavesTheOtherUnchanged) {
    ZqPositionSample a = MVMakeSample({1, 1, 1});
    ZqPositionSample b = a;
    EXPECT_EQ(a.mpData.get(), b.mpData.get());
    EXPECT_EQ(a.mpData->mRefCount.load(), 2);
    b._GetData()->Vertex(0)[0] = 9.0f;
    EXPECT_NE(a.mpData.get(), b.mpData.get());
    EXPECT_EQ(MVFloats(a), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(MVFloats(b), (std::vector<float>{9, 1, 1}));
    ZqPositionSample c;
    EXPECT_TRUE(c.Copy(b));
    EXPECT_EQ(*c.mpData, *b.mpData);
    c.Swap(a);
    EXPECT_EQ(MVFloats(c), (std::vector<float>{1, 1, 1}));
}

// Threads that share one array through their own samples each write a private copy: the shared values never
// change and every copy is released (run under ThreadSanitizer too).
TEST_F(MeshVertexTest, StressSharingAcrossThreadsCopiesBeforeWriting) {
    const ZqPositionSample shared = MVMakeSample({1, 2, 3, 4, 5, 6});
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                ZqPositionSample mine = shared;
                ZqPositionSampleData* data = mine._GetData();
                data->Vertex(0)[0] = float(t * 10000 + i);
                ZqPositionSample again = mine;
                if (again.mpData.get() != mine.mpData.get() || mine.mpData.get() == shared.mpData.get()) ++wrong;
                if (shared.mpData->Vertex(0)[0] != 1.0f) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.mpData->mRefCount.load(), 1);
    EXPECT_EQ(MVFloats(shared), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

Ptr<DataStream> MVWrite(const std::function<void(MetaStream&)>& write) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    write(out);
    return out.CloseAndDetachStream();
}

MetaOpResult MVSerialize(ZqPositionSample& sample, MetaStream& stream) {
    return PerformMetaOperation(&sample, MetaClassDescription_Typed<ZqPositionSample>::GetMetaClassDescription(),
                                nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

TEST_F(MeshVertexTest, StoredSamplesRoundTripAndHostileOnesAreRefused) {
    // An empty sample stores its two members only.
    ZqPositionSample empty;
    const Ptr<DataStream> none = MVWrite([&](MetaStream& s) { EXPECT_EQ(MVSerialize(empty, s), eMetaOpResultSuccess); });
    {
        MetaStream in;
        ASSERT_TRUE(in.Attach(none, eMetaStream_Read, MetaStreamParams()));
        int32_t count = -1, size = -1;
        in.serialize_int32(count);
        in.serialize_int32(size);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(size, 12);
        EXPECT_EQ(in.GetBytesLeftToRead(), 0u);
    }
    ZqPositionSample written = MVMakeSample({1, 2, 3, 4, 5, 6});
    const Ptr<DataStream> two = MVWrite([&](MetaStream& s) { EXPECT_EQ(MVSerialize(written, s), eMetaOpResultSuccess); });
    {
        MetaStream in;
        ASSERT_TRUE(in.Attach(two, eMetaStream_Read, MetaStreamParams()));
        ZqPositionSample read;
        EXPECT_EQ(MVSerialize(read, in), eMetaOpResultSuccess);
        EXPECT_EQ(MVFloats(read), MVFloats(written));
    }
    // A vertex size other than 12, or more vertices than bytes, fails without allocating.
    for (const auto& entry : {std::pair<int32_t, int32_t>{1, 16}, {100, 12}, {-1, 12}}) {
        const int32_t count = entry.first, size = entry.second;  // not bindings: the lambda below takes them
        const Ptr<DataStream> bad = MVWrite([&](MetaStream& s) {
            int32_t c = count, z = size;
            s.serialize_int32(c);
            s.serialize_int32(z);
            float pad[4] = {};
            s.serialize_bytes(pad, sizeof pad);
        });
        MetaStream in;
        ASSERT_TRUE(in.Attach(bad, eMetaStream_Read, MetaStreamParams()));
        ZqPositionSample read;
        EXPECT_EQ(MVSerialize(read, in), eMetaOpResultFailure) << count << " " << size;
        EXPECT_EQ(read.GetNumVerts(), 0);
    }
}

// ---- The mixer

// A position sample with a fixed value, computed at the weight it is given.
class MVFixedSample : public AnimationValueInterfaceBase {
public:
    explicit MVFixedSample(ZqPositionSample value) : mValue(std::move(value)) {}
    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<ZqPositionSample>::GetMetaClassDescription();
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<ZqPositionSample>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    MetaClassDescription* GetMetaClassDescription() const override { return nullptr; }
    const void* GetMetaClassObjPointer() const override { return this; }
    ZqPositionSample mValue;
};

TEST_F(MeshVertexTest, TheMixerBlendsByPriorityAndContribution) {
    struct Entry {
        int priority;
        float contribution;
        float x;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        float x;
        float contribution;
    };
    const Case cases[] = {
        {"one entry at 1", {{0, 1.0f, 4.0f}}, 4.0f, 1.0f},
        {"two equal at 0.5", {{0, 0.5f, 2.0f}, {0, 0.5f, 6.0f}}, 4.0f, 0.5f},
        {"0.25 over 1", {{1, 0.25f, 8.0f}, {0, 1.0f, 0.0f}}, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        AnimationMixerBase* mixer = ZqPositionSampleData::CreateAnimMixer(0);
        ASSERT_NE(mixer, nullptr);
        for (const Entry& e : c.entries) {
            auto* value = new MVFixedSample(MVMakeSample({e.x, 1.0f, -e.x}));
            value->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
            mixer->AddValue(Playing(e.priority, e.contribution), Ptr<AnimationValueInterfaceBase>(value),
                            Handle<TransitionMap>(), kDefaultContribution, 0);
        }
        ComputedValue<ZqPositionSample> out;
        const float k = 1.0f;
        const int marker = Memory::GetTempBufferMarker();
        mixer->ComputeValue(&out, nullptr, 0.0f, &k);
        EXPECT_EQ(Memory::GetTempBufferMarker(), marker) << c.name;
        ASSERT_EQ(out.mValue.GetNumVerts(), 1) << c.name;
        EXPECT_EQ(out.mValue.mpData->mpAllocator, &ZqHeapAllocator::Instance) << c.name;
        const std::vector<float> v = MVFloats(out.mValue);
        EXPECT_NEAR(v[0], c.x, 1e-5f) << c.name;
        EXPECT_NEAR(v[1], 1.0f, 1e-5f) << c.name;
        EXPECT_NEAR(v[2], -c.x, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(out.mContribution, c.contribution) << c.name;
        delete mixer;
    }
    EXPECT_EQ(ZqNormalSampleData::CreateAnimMixer(1), nullptr);
}

// ---- Compressed keys

// Writes fields least significant bit first, as the decoders read them.
class MVBits {
public:
    MVBits& Put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i, ++mBit) {
            if (mBit / 8 >= mBytes.size()) mBytes.resize(mBit / 8 + 1, 0);
            if ((value >> i) & 1u) mBytes[mBit / 8] |= uint8_t(1u << (mBit % 8));
        }
        return *this;
    }
    MVBits& Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return Put(u, 32);
    }
    // The position-form stream header: R, Wx, Wy, Wz, Wn, min, max.
    MVBits& PositionHeader(uint32_t r, uint32_t w, uint32_t wn, float min, float max) {
        return Put(r, 4).Put(w, 3).Put(w, 3).Put(w, 3).Put(wn, 4).Float(min).Float(max);
    }
    void Into(BitBuffer& buffer) {
        mBytes.resize((mBytes.size() + 3) / 4 * 4 + 4, 0);
        buffer.SetBuffer(mBytes.data(), uint32_t(mBytes.size()));
        buffer.SetPosition(0);
    }
    uint32_t Bits() const { return mBit; }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mBit = 0;
};

TEST_F(MeshVertexTest, DeltaAndRangePrimitives) {
    EXPECT_EQ(VertexDeltaValue(0, 3, 2.0f), -2.0f);
    EXPECT_EQ(VertexDeltaValue(7, 3, 2.0f), 2.0f);
    EXPECT_NEAR(VertexDeltaValue(3, 3, 2.0f), -0.2857f, 1e-4f);
    EXPECT_EQ(VertexDeltaValue(5, 0, 2.0f), 0.0f);
    EXPECT_EQ(DecompressBounds(15, 4, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(DecompressBounds(0, 4, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(DecompressBounds(5, 4, 0.0f, 1.0f), 1.0f / 3.0f);
    const int bits[3] = {3, 0, 3};
    const Vector3 d = DecompressDelta(Vector3I(0, 5, 7), bits, 2.0f);
    EXPECT_EQ(d.x, -2.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 2.0f);
    struct Range {
        int n;
        float min, max;
    };
    for (const Range& r : {Range{4, 0.0f, 1.0f}, Range{7, -3.0f, 5.0f}, Range{12, 0.001f, 0.002f}, Range{3, 2.0f, 2.0f}})
        for (float t : {0.0f, 0.1f, 0.333f, 0.5f, 0.77f, 0.999f, 1.0f}) {
            const float v = r.min + (r.max - r.min) * t;
            const uint32_t code = CompressBounds(v, r.n, r.min, r.max);
            EXPECT_GE(DecompressBounds(code, r.n, r.min, r.max), v) << r.n << " " << v;
            EXPECT_LE(code, (1u << r.n) - 1);
        }
}

TEST_F(MeshVertexTest, AbsolutePositionsRepeatOnZeroWidthsAndFlags) {
    // Range as a float 2; widths 3; two vertices: the first moves by (+2, -2, 0.2857...) (codes 7, 0, 4), the
    // second repeats (flag 1); then a block of zero widths with one vertex, which repeats too.
    MVBits bits;
    bits.PositionHeader(4, 3, 4, 0.0f, 1.0f);
    bits.Put(0, 1).Float(2.0f).Put(3, 3).Put(3, 3).Put(3, 3).Put(2, 4);
    bits.Put(0, 1).Put(7, 3).Put(0, 3).Put(4, 3);
    bits.Put(1, 1);
    bits.Put(1, 1).Put(15, 4).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 4);
    bits.Put(0, 1);
    BitBuffer buffer;
    bits.Into(buffer);
    float out[9] = {};
    EXPECT_EQ(VertexDecompressPosition(reinterpret_cast<char*>(out), 3, 12, buffer), 1);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_NEAR(out[2], 0.2857f, 1e-4f);
    for (int v = 1; v < 3; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * v + c], out[c]) << v;
}

TEST_F(MeshVertexTest, RelativeKeysFollowTheirBase) {
    // A first base vertex at the origin reads no bits and writes zero; the second base vertex is coded; the
    // third repeats the second's base position and its result without bits.
    const float base[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    MVBits bits;
    bits.PositionHeader(4, 3, 4, 0.0f, 1.0f);
    bits.Put(0, 1).Float(2.0f).Put(3, 3).Put(3, 3).Put(3, 3).Put(3, 4);
    bits.Put(7, 3).Put(0, 3).Put(0, 3);
    const uint32_t expectedEnd = bits.Bits();
    BitBuffer buffer;
    bits.Into(buffer);
    float out[9];
    std::memset(out, 0xFF, sizeof out);
    EXPECT_EQ(VertexDecompressPositionRelative(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(base), 3, 12,
                                               12, buffer),
              1);
    EXPECT_EQ(buffer.GetPosition(), expectedEnd);
    EXPECT_EQ((std::vector<float>(out, out + 9)), (std::vector<float>{0, 0, 0, 3, -1, -1, 3, -1, -1}));

    // Relative normals add the delta and renormalise; a zero result stays zero.
    const float normals[6] = {0, 0, 1, 2, 0, 0};
    MVBits n;
    n.PositionHeader(4, 3, 4, 0.0f, 1.0f);
    n.Put(0, 1).Float(2.0f).Put(3, 3).Put(3, 3).Put(3, 3).Put(2, 4);
    n.Put(7, 3).Put(3, 3).Put(3, 3);  // (0, 0, 1) + (2, -0.29, -0.29)
    n.Put(0, 3).Put(0, 3).Put(7, 3);  // (2, 0, 0) + (-2, -2, 2) -> (0, -2, 2)
    BitBuffer nb;
    n.Into(nb);
    float nout[6];
    EXPECT_EQ(VertexDecompressNormalRelative(reinterpret_cast<char*>(nout), reinterpret_cast<const char*>(normals), 2,
                                             12, 12, nb),
              1);
    EXPECT_NEAR(nout[0] * nout[0] + nout[1] * nout[1] + nout[2] * nout[2], 1.0f, 1e-5f);
    EXPECT_NEAR(nout[3], 0.0f, 1e-6f);
    EXPECT_NEAR(nout[4], -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(nout[5], std::sqrt(0.5f), 1e-5f);
}

TEST_F(MeshVertexTest, HostileKeysEndWithAnErrorAndDefinedOutput) {
    struct Case {
        const char* name;
        std::function<void(MVBits&)> body;
        unsigned forms = 0xF;  // bit f: decoded by form f (0 position, 1 relative position, 2 normal, 3 relative normal)
    };
    const Case cases[] = {
        // Blocks of no vertices, without end.
        {"empty blocks", [](MVBits& b) {
             b.PositionHeader(4, 3, 4, 0.0f, 1.0f);
             for (int i = 0; i < 64; ++i) b.Put(1, 1).Put(1, 4).Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 4);
         }},
        // A width field of 7 bits naming a width of 100 (the position header, then the normal header).
        {"wide code", [](MVBits& b) {
             b.Put(4, 4).Put(7, 3).Put(7, 3).Put(7, 3).Put(4, 4).Float(0.0f).Float(1.0f);
             b.Put(1, 1).Put(1, 4).Put(100, 7).Put(1, 7).Put(1, 7).Put(1, 4);
         }, 0xB},
        {"wide normal code", [](MVBits& b) {
             b.Put(4, 4).Put(7, 3).Put(7, 3).Put(4, 4).Float(0.0f).Float(1.0f);
             b.Put(1, 1).Put(1, 4).Put(100, 7).Put(1, 7).Put(1, 4);
         }, 0x4},
        // The stream ends inside the first block.
        {"short stream", [](MVBits& b) { b.PositionHeader(4, 3, 4, 0.0f, 1.0f).Put(0, 1); }},
    };
    const float base[6] = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        MVBits bits;
        c.body(bits);
        for (int form = 0; form < 4; ++form) {
            if ((c.forms & (1u << form)) == 0) continue;
            BitBuffer buffer;
            bits.Into(buffer);
            float out[6];
            std::memset(out, 0x7F, sizeof out);
            char* dst = reinterpret_cast<char*>(out);
            const char* b = reinterpret_cast<const char*>(base);
            int result = -1;
            switch (form) {
                case 0: result = VertexDecompressPosition(dst, 2, 12, buffer); break;
                case 1: result = VertexDecompressPositionRelative(dst, b, 2, 12, 12, buffer); break;
                case 2: result = VertexDecompressNormal(dst, 2, 12, buffer); break;
                default: result = VertexDecompressNormalRelative(dst, b, 2, 12, 12, buffer); break;
            }
            EXPECT_EQ(result, 0) << c.name << " form " << form;
            for (float f : out) EXPECT_TRUE(std::isfinite(f)) << c.name << " form " << form;
        }
    }
}

// A compressed vertex value without frames (or whose frames do not decode) computes nothing.
TEST_F(MeshVertexTest, CompressedVertexKeysWithoutUsableFramesComputeNothing) {
    CompressedVertexNormalKeys keys;
    EXPECT_FALSE(keys.SetStreams(nullptr, 0, 0, 3, nullptr, 0));
    EXPECT_TRUE(keys.IsDamaged());
    ComputedValue<ZqNormalSample> out;
    out.mContribution = 1.0f;
    const float c = 1.0f;
    keys.ComputeValue(&out, nullptr, 0.0f, &c);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(keys.GetValueClassDescription(), MetaClassDescription_Typed<ZqNormalSample>::GetMetaClassDescription());
    EXPECT_STREQ(keys.GetMetaClassDescription()->mpTypeName, "CompressedVertexNormalKeys");
}

// Three frames of one vertex played: frame 0 absolute, each later one relative to the one before. Before the
// first key frame 0; halfway between two keys their average; at and after the last key the last frame;
// going back re-decodes from frame 0 and gives the same frame. The additive flag changes nothing: the value
// and contribution[0] are written.
TEST_F(MeshVertexTest, CompressedVertexKeysPlayTheirFramesForwardAndBack) {
    MVBits bits;
    // Frame 0: codes 7, 0, 4 in a range of 2: (2, -2, 0.2857).
    bits.PositionHeader(4, 3, 4, 0.0f, 1.0f);
    bits.Put(0, 1).Float(2.0f).Put(3, 3).Put(3, 3).Put(3, 3).Put(1, 4);
    bits.Put(0, 1).Put(7, 3).Put(0, 3).Put(4, 3);
    // Frame 1: + (2, -0.2857, 2); frame 2: + (-2, 2, -0.2857).
    const uint32_t relative[2][3] = {{7, 3, 7}, {0, 7, 3}};
    for (const uint32_t* codes : relative) {
        bits.PositionHeader(4, 3, 4, 0.0f, 1.0f);
        bits.Put(0, 1).Float(2.0f).Put(3, 3).Put(3, 3).Put(3, 3).Put(1, 4);
        bits.Put(codes[0], 3).Put(codes[1], 3).Put(codes[2], 3);
    }
    BitBuffer frames;
    bits.Into(frames);
    // Keys at 0, 1/30 and 2/30 s (as stored: within a ten-thousandth; the blends are compared within 1e-3).
    static const uint8_t kTimes[] = {0x11, 0xA0, 0x01, 0x00};
    CompressedVertexPositionKeys keys;
    ASSERT_TRUE(keys.SetStreams(frames.GetBuffer(), frames.GetSizeInBits() / 8, 3, 1, kTimes, sizeof kTimes));
    const float d = VertexDeltaValue(4, 3, 2.0f);
    const std::vector<float> frame0 = {2, -2, d}, frame1 = {4, -2 - d, d + 2}, frame2 = {2, -d, 2};
    auto expectNear = [](const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3f) << what << " " << i;
    };
    const float contribution = 0.75f;
    struct Case {
        const char* mWhat;
        float mTime;
        std::vector<float> mExpected;
    };
    const Case cases[] = {
        {"before the first key", -1.0f, frame0},
        {"halfway to the second key", 0.5f / 30 + 1e-6f, {3, -2 - d / 2, d + 1}},
        {"halfway to the last key", 1.5f / 30 + 1e-6f, {3, -1 - d, 2 + d / 2}},
        {"at the last key", 2.0f / 30 + 1e-6f, frame2},
        {"after the last key", 5.0f, frame2},
        {"back to the start", 0.0f, frame0},
        {"at the second key", 1.0f / 30 + 1e-6f, frame1},
    };
    for (bool additive : {false, true}) {
        if (additive) keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
        for (const Case& c : cases) {
            ComputedValue<ZqPositionSample> out;
            keys.ComputeValue(&out, nullptr, c.mTime, &contribution);
            expectNear(MVFloats(out.mValue), c.mExpected, c.mWhat);
            EXPECT_EQ(out.mContribution, 0.75f) << c.mWhat;
            EXPECT_EQ(out.mAdditiveValue.mpData, nullptr) << c.mWhat;
        }
    }
}

// Keyframed normals: Knot to Knot blends element by element (not renormalised); a stepped key holds; a
// smooth key gives the key before it renormalised, a flat one the next key renormalised, whatever the time
// between them; an additive value is written unscaled with contribution 0. Evaluating never changes a key,
// also through a copy that shares the keys' data.
TEST_F(MeshVertexTest, KeyframedNormalsByTangent) {
    const auto normals = [](std::initializer_list<float> xyz) {
        ZqNormalSample sample;
        ZqNormalSampleData* data = sample._GetData();
        data->SetNumVerts(int(xyz.size() / 3));
        std::memcpy(data->mpData, xyz.begin(), xyz.size() * sizeof(float));
        return sample;
    };
    const std::vector<float> k0 = {0, 0, 2}, k1 = {2, 0, 0}, k2 = {0, 3, 0};
    struct Case {
        const char* mWhat;
        int mTangent1;  // of the key the time follows (key 1)
        float mTime;    // between key 1 (1 s) and key 2 (2 s)
        std::vector<float> mExpected;
    };
    const Case cases[] = {
        {"knot to knot halfway", eTangentKnot, 1.5f, {1, 1.5f, 0}},
        {"knot to knot at a quarter", eTangentKnot, 1.25f, {1.5f, 0.75f, 0}},
        {"stepped", eTangentStepped, 1.75f, k1},
        {"smooth: the key before, renormalised", eTangentSmooth, 1.25f, {0, 0, 1}},
        {"smooth, later", eTangentSmooth, 1.9f, {0, 0, 1}},
        {"flat: the next key, renormalised", eTangentFlat, 1.5f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        KeyframedValue<ZqNormalSample> track;
        const std::vector<float>* values[] = {&k0, &k1, &k2};
        for (int i = 0; i < 3; ++i) {
            KeyframedValue<ZqNormalSample>::Sample* key = track.mSamples.Push_Back();
            key->mTime = float(i);
            key->mTangentMode = i == 1 ? c.mTangent1 : eTangentKnot;
            const std::vector<float>& v = *values[i];
            key->mValue = normals({v[0], v[1], v[2]});
        }
        track.Update();
        KeyframedValue<ZqNormalSample> copy(track);
        for (KeyframedValue<ZqNormalSample>* evaluated : {&track, &copy}) {
            ComputedValue<ZqNormalSample> out;
            const float half = 0.5f;
            evaluated->ComputeValue(&out, nullptr, c.mTime, &half);
            const std::vector<float> got = MVFloats(out.mValue);
            ASSERT_EQ(got.size(), 3u) << c.mWhat;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.mExpected[i], 1e-5f) << c.mWhat << " " << i;
            EXPECT_EQ(out.mContribution, 0.5f) << c.mWhat;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(MVFloats(track.mSamples[i].mValue), *values[i]) << c.mWhat << " key " << i;
        // Additive: unscaled, contribution 0.
        track.mFlags |= AnimationValueInterfaceBase::eAdditive;
        ComputedValue<ZqNormalSample> additive;
        const float half = 0.5f;
        track.ComputeValue(&additive, nullptr, c.mTime, &half);
        const std::vector<float> got = MVFloats(additive.mAdditiveValue);
        ASSERT_EQ(got.size(), 3u) << c.mWhat;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.mExpected[i], 1e-5f) << c.mWhat << " additive " << i;
        EXPECT_EQ(additive.mContribution, 0.0f) << c.mWhat;
    }
}

// ---- CPU skinning

// Three vertices (position and four float weights) in runs of (2 vertices, 1 bone 0) and (1 vertex, 0 bones).
Ptr<ZqMeshCPUSkinningData> MVSkinningData(uint32_t streams) {
    Ptr<ZqMeshCPUSkinningData> data = new ZqMeshCPUSkinningData();
    data->mPositionFormat = 2;
    data->mWeightFormat = 3;
    data->mNormalFormat = 2;
    data->mNormalCount = __builtin_popcount(streams & 0x26);
    data->mVertexStreams.mWords[0] = streams;
    data->mVertexSize = 28 + 12 * data->mNormalCount;
    data->mEntries.Push_Back()->mNumVerts = 2;
    data->mEntries[0].mBoneCount = 1;
    data->mEntries.Push_Back()->mNumVerts = 1;
    std::vector<float> vertices;
    for (int v = 0; v < 3; ++v) {
        for (float f : {float(v), 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}) vertices.push_back(f);
        for (uint32_t n = 0; n < data->mNormalCount; ++n)
            for (float f : {0.0f, 0.0f, 1.0f}) vertices.push_back(f);
    }
    data->mData.SetData(int(vertices.size() * 4), vertices.data(), 16);
    return data;
}

TEST_F(MeshVertexTest, OutputBuffersTakeTheSkinnedStreams) {
    struct Case {
        uint32_t streams;
        uint32_t stride;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {{0x1, 12, {0}}, {0x27, 36, {0, 12, 20, 28}}, {0x5, 20, {0, 12}}};
    for (const Case& c : cases) {
        ZqMeshData mesh;
        mesh.mVertexCount = 3;
        Ptr<ZqMeshCPUSkinningData> skinning = MVSkinningData(c.streams);
        mesh.mpCPUSkinningData.swap(skinning);  // a swap: GCC's -O3 sees a false use-after-free in the assignment
        Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
        ZqMeshCPUSkinningInstance instance;
        ASSERT_TRUE(ZqMeshUtil::InitializeCPUVertexInstance(instance, *state, mesh));
        ASSERT_NE(instance.mpOutputBuffer, nullptr);
        EXPECT_EQ(instance.mpOutputBuffer->mStride, c.stride) << c.streams;
        EXPECT_EQ(instance.mpOutputBuffer->mCount, 3u);
        EXPECT_EQ(state->mAttributeCount, uint32_t(c.offsets.size())) << c.streams;
        for (uint32_t a = 0; a < state->mAttributeCount; ++a) EXPECT_EQ(state->mAttributes[a].mBufferOffset, c.offsets[a]);
        EXPECT_EQ(instance.mNormalFormat, GFXPlatformVertexFormat(20));
    }
}

// Runs a skinning job over the data into `out` (stride 20: position and one normal) with the palette.
int MVRunJob(const ZqMeshCPUSkinningData& data, const std::vector<Matrix4>& palette, std::vector<char>& out) {
    auto* job = new ZqMeshCPUSkinningJob(data, 0.0f);
    job->SetRoutines();
    EXPECT_TRUE(ZqMeshUtil::GetCPUSkinningLayout(data, job->mLayout));
    job->mpPalette = palette.data();
    job->mPaletteSize = int(palette.size());
    job->mDestStride = job->mLayout.mDestStride;
    job->mDestVertexCount = 3;
    out.assign(3 * job->mDestStride, char(0x55));
    job->mpDest = out.data();
    job->PerformOperation(nullptr);
    const int result = job->GetResultValue();
    delete job;
    return result;
}

TEST_F(MeshVertexTest, SkinningJobsMoveBoundVerticesAndAdvanceEveryRun) {
    Ptr<ZqMeshCPUSkinningData> data = MVSkinningData(0x3);  // position and normal
    Matrix4 bone;
    bone.m[3][0] = 10.0f;                                                              // +10 in x
    bone.m[0][0] = 0.0f, bone.m[0][2] = 1.0f, bone.m[2][0] = 1.0f, bone.m[2][2] = 0.0f;  // swaps x and z
    std::vector<char> out;
    ASSERT_EQ(MVRunJob(*data, {bone}, out), 0);
    float p[3];
    int16_t n[4];
    std::memcpy(p, out.data() + 20, 12);  // vertex 1 at (1, 1, 0), normal (0, 0, 1)
    std::memcpy(n, out.data() + 32, 8);
    EXPECT_EQ((std::vector<float>(p, p + 3)), (std::vector<float>{10, 1, 1}));
    EXPECT_EQ((std::vector<int16_t>(n, n + 3)), (std::vector<int16_t>{32767, 0, 0}));
    // The run of no bones keeps its place, after the run before it whatever that run's bone count.
    std::memcpy(p, out.data() + 40, 12);
    EXPECT_EQ((std::vector<float>(p, p + 3)), (std::vector<float>{2, 1, 0}));

    // An identity palette matrix (what a palette entry of -1 becomes) leaves the stored positions.
    ASSERT_EQ(MVRunJob(*data, {Matrix4()}, out), 0);
    std::memcpy(p, out.data() + 20, 12);
    EXPECT_EQ((std::vector<float>(p, p + 3)), (std::vector<float>{1, 1, 0}));

    // An index past the palette fails the job and writes nothing.
    data->mEntries[0].mBoneIndices[0] = 1;
    EXPECT_EQ(MVRunJob(*data, {bone}, out), int(eJobResult_Failed));
    EXPECT_EQ(out[0], char(0x55));
}

TEST_F(MeshVertexTest, SubmissionNeedsAPaletteWithinTheEntriesBones) {
    ZqMeshData mesh;
    mesh.mVertexCount = 3;
    Ptr<ZqMeshCPUSkinningData> skinning = MVSkinningData(0x1);
    mesh.mpCPUSkinningData.swap(skinning);  // a swap: GCC's -O3 sees a false use-after-free in the assignment
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    ZqMeshCPUSkinningInstance instance;
    ASSERT_TRUE(ZqMeshUtil::InitializeCPUVertexInstance(instance, *state, mesh));
    LinearHeap heap(4096);
    {
        RenderFrameUpdateList list(heap, 1);
        EXPECT_TRUE(ZqMeshUtil::SubmitCPUVertexJobs(nullptr, list, instance, *state, nullptr, *mesh.mpCPUSkinningData));
        EXPECT_EQ(list.GetPendingMeshUpdates(), 0);
    }
    {
        RenderFrameUpdateList list(heap, 1);
        mesh.mpCPUSkinningData->mEntries[0].mBoneIndices[0] = 1;
        *instance.mBonePalette.Push_Back() = -1;
        EXPECT_FALSE(ZqMeshUtil::SubmitCPUVertexJobs(nullptr, list, instance, *state, nullptr, *mesh.mpCPUSkinningData));
        EXPECT_EQ(list.GetPendingMeshUpdates(), 0);
    }
}

// ---- Light-probe data

TEST_F(MeshVertexTest, LightProbeDataIsRegisteredAndNamed) {
    MetaClassDescription* type = MetaClassDescription_Typed<LightProbeData>::GetMetaClassDescription();
    EXPECT_STREQ(type->mpExtension, "probe");
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    {
        Handle<LightProbeData> handle;
        handle = Symbol("room.probe");
        EXPECT_EQ(handle.GetObjectName(), Symbol("room.probe"));
        EXPECT_EQ(handle.GetHandleMetaClassDescription(), type);
    }
    testsupport::EmptyAndDestroyObjectCache();
    HandleBase::Shutdown();

    LightProbeData data;
    data.mVersion = 3;
    ASSERT_TRUE(data._Allocate(1, 2));
    String name("room.probe");
    EXPECT_EQ(PerformMetaOperation(&data, type, nullptr, eMetaOpSetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_EQ(data.mName, name);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data.mpData) % 32, 0u);
    EXPECT_EQ(data.mDataSize, 72 + 160);
    const LightProbeData copy(data);
    EXPECT_EQ(copy.mName, String("room.probe"));
    EXPECT_EQ(copy.mVersion, 3);
    EXPECT_EQ(copy.mProbeCount, 2);
    EXPECT_EQ(copy.mpData, nullptr);

    // The older layout's records, registered with their members; a new tetrahedron has the identity matrix.
    const MetaClassDescription* tetrahedra = MetaClassDescription_Typed<LightProbeData::Tetrahedra>::GetMetaClassDescription();
    const MetaClassDescription* sh = MetaClassDescription_Typed<LightProbeData::ProbeSH>::GetMetaClassDescription();
    for (const char* name : {"mPointIndex", "mNeighbourIndex", "mMatrix"})
        EXPECT_NE(tetrahedra->GetMemberDescription(name), nullptr) << name;
    for (const char* name : {"mRed", "mGreen", "mBlue"}) EXPECT_NE(sh->GetMemberDescription(name), nullptr) << name;
    auto* fresh = static_cast<LightProbeData::Tetrahedra*>(tetrahedra->New());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mMatrix.m[2][2], 1.0f);
    EXPECT_EQ(fresh->mMatrix.m[0][1], 0.0f);
    EXPECT_EQ(fresh->mPointIndex[3], 0);
    tetrahedra->Delete(fresh);
}

TEST_F(MeshVertexTest, ProbeCoefficientsAreCodedToSixteenBits) {
    const struct {
        float mIn;
        int16_t mCoded;
    } cases[] = {{40.0f, 32767}, {32.0f, 32767}, {-40.0f, -32767}, {1.0f, 1023}, {-1.0f, -1023}};
    for (const auto& c : cases) {
        LightProbeData::ProbeSH in{};
        in.mGreen[4] = c.mIn;
        LightProbeData::ProbeSH2 out;
        std::memset(&out, 0x55, sizeof out);
        LightProbeData::_EncodeProbe(out, in);
        EXPECT_EQ(out.mValues[13], c.mCoded) << c.mIn;
        EXPECT_EQ(out.mValues[0], 0);
        EXPECT_EQ(out.mValues[27], 0);
    }
    LightProbeData::ProbeSH2 top{};
    top.mValues[2] = 32767;
    EXPECT_NEAR(top.GetSH(2).r, 31.99999f, 1e-4f);
    EXPECT_EQ(top.GetSH(2).a, 1.0f);
}

// The shared probe fixture (LightProbeTestSupport.h): probe i has red coefficient 0 = i + 1.
void MVProbeFixture(LightProbeData& data) { ASSERT_TRUE(probetest::MakeProbeFixture(data)); }

TEST_F(MeshVertexTest, ProbeSamplingWalksToTheContainingTetrahedron) {
    LightProbeData data;
    MVProbeFixture(data);
    const struct {
        const char* mpName;
        Vector3 mAt;
        int32_t mStart, mEnd;
    } cases[] = {
        {"shared face", {0.5f, 0.25f, 0.25f}, 0, 0},
        {"start -1", {0.1f, 0.1f, 0.1f}, -1, 0},
        {"start out of range", {0.1f, 0.1f, 0.1f}, 7, 0},
        {"behind the hull face", {0.1f, 0.1f, 0.1f}, 2, 0},
        {"across the face", {0.5f, 0.5f, 0.5f}, 0, 1},
    };
    for (const auto& c : cases) {
        LightProbeState state;
        state.mTetrahedron = c.mStart;
        data.Sample(c.mAt, state);
        EXPECT_EQ(state.mTetrahedron, c.mEnd) << c.mpName;
        for (float w : state.mWeights) EXPECT_GE(w, -1e-6f) << c.mpName;
    }
    LightProbeState face;
    face.mTetrahedron = 0;
    data.Sample(Vector3(0.5f, 0.25f, 0.25f), face);
    EXPECT_EQ(face.mWeights[0], 0.0f);
    EXPECT_NEAR(face.mSHCoefficients[0].r, 2.75f, 5e-3f);  // 0.5 * 2 + 0.25 * 3 + 0.25 * 4
    EXPECT_EQ(face.mSHCoefficients[1].r, 0.0f);

    LightProbeData empty;
    LightProbeState cleared;
    empty.Sample(Vector3(0, 0, 0), cleared);
    EXPECT_EQ(cleared.mSHCoefficients[0].a, 0.0f);
    EXPECT_EQ(cleared.mTetrahedron, -1);
}

MetaOpResult MVProbeSerialize(LightProbeData& data, MetaStream& stream) {
    return PerformMetaOperation(&data, MetaClassDescription_Typed<LightProbeData>::GetMetaClassDescription(), nullptr,
                                eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

TEST_F(MeshVertexTest, StoredProbesRoundTripAndHostileBlocksAreRefused) {
    LightProbeData data;
    data.mName = "room.probe";
    MVProbeFixture(data);
    const Ptr<DataStream> stored =
        MVWrite([&](MetaStream& s) { EXPECT_EQ(MVProbeSerialize(data, s), eMetaOpResultSuccess); });
    EXPECT_EQ(data.mVersion, 1);
    {
        MetaStream in;
        ASSERT_TRUE(in.Attach(stored, eMetaStream_Read, MetaStreamParams()));
        LightProbeData back;
        ASSERT_EQ(MVProbeSerialize(back, in), eMetaOpResultSuccess);
        EXPECT_EQ(back.mVersion, 1);
        ASSERT_EQ(back.mDataSize, data.mDataSize);
        EXPECT_EQ(std::memcmp(back.mpData, data.mpData, static_cast<size_t>(data.mDataSize)), 0);
    }

    // Each case spoils a copy of the fixture before it is written; every read is refused with one line.
    const struct {
        const char* mpName;
        void (*mpSpoil)(LightProbeData&);
        const char* mpWhy;
    } hostile[] = {
        {"negative count", [](LightProbeData& d) { d.mTetrahedraCount = -1; d.mDataSize = 0; }, "negative counts"},
        {"block past the end", [](LightProbeData& d) { d.mProbeCount = 100000; d.mDataSize = 0; }, "larger than"},
        {"neighbour out of range", [](LightProbeData& d) { d.mpTetrahedra[0].mNeighbourIndex[1] = 3; }, "out of range"},
        {"point out of range", [](LightProbeData& d) { d.mpTetrahedra[1].mPointIndex[0] = 5; }, "out of range"},
        {"hull mark not fourth", [](LightProbeData& d) { d.mpTetrahedra[2].mPointIndex[1] = 0xFFFF; }, "out of range"},
    };
    for (const auto& h : hostile) {
        LightProbeData bad;
        bad.mName = "bad.probe";
        MVProbeFixture(bad);
        bad.mVersion = 1;  // the compact layout, as the engine writes it
        h.mpSpoil(bad);
        const Ptr<DataStream> spoiled = MVWrite([&](MetaStream& s) {
            const MetaOpResult r = Meta::MetaOperation_SerializeAsync(
                &bad, MetaClassDescription_Typed<LightProbeData>::GetMetaClassDescription(), nullptr, &s);
            EXPECT_EQ(r, eMetaOpResultSuccess);
            if (bad.mDataSize > 0) s.serialize_bytes(bad.mpData, static_cast<unsigned>(bad.mDataSize));
        });
        meshtest::ConsoleCapture console;
        MetaStream in;
        ASSERT_TRUE(in.Attach(spoiled, eMetaStream_Read, MetaStreamParams()));
        LightProbeData back;
        EXPECT_NE(MVProbeSerialize(back, in), eMetaOpResultSuccess) << h.mpName;
        EXPECT_EQ(back.mpData, nullptr) << h.mpName;
        EXPECT_EQ(back.mTetrahedraCount, 0) << h.mpName;
        ASSERT_EQ(console.Lines().size(), 1u) << h.mpName;
        EXPECT_NE(console.Lines()[0].find(h.mpWhy), std::string::npos) << console.Lines()[0];
        LightProbeState state;
        back.Sample(Vector3(0, 0, 0), state);
        EXPECT_EQ(state.mSHCoefficients[0].r, 0.0f);
    }
}

// A resource of the older layout, written by the engine's meta stream under a stand-in type whose record is
// filed as a LightProbeData version: read through the missing-member handler into the same block as the
// compact fixture, sampled, and written compact (version 1) so that it reads back byte for byte.
TEST_F(MeshVertexTest, OlderProbeLayoutIsConvertedAndWrittenCompact) {
    SerializedVersionInfo::SetVersLocator(&serialization_test::LocateInFiles);
    probetest::LegacyProbes legacy;
    probetest::MakeLegacyFixture(legacy);
    std::vector<uint8_t> file = probetest::WriteLegacyProbeFile(legacy);
    ASSERT_FALSE(file.empty());
    LightProbeData expected;
    MVProbeFixture(expected);

    LightProbeData back;
    {
        MetaStream in;
        ASSERT_TRUE(in.Attach(serialization_test::StreamOver(file), eMetaStream_Read, MetaStreamParams()));
        ASSERT_EQ(MVProbeSerialize(back, in), eMetaOpResultSuccess);
        EXPECT_NE(in.mRuntimeFlags & MetaStream::eStreamFlag_MembersConverted, 0u);
    }
    EXPECT_EQ(back.mVersion, 0);
    EXPECT_EQ(back.mName, String("legacy.probe"));
    EXPECT_EQ(back.mTetrahedraCount, 3);
    EXPECT_EQ(back.mProbeCount, 5);
    ASSERT_EQ(back.mDataSize, expected.mDataSize);
    EXPECT_EQ(std::memcmp(back.mpData, expected.mpData, static_cast<size_t>(expected.mDataSize)), 0);
    LightProbeState state;
    back.Sample(Vector3(0.5f, 0.5f, 0.5f), state);
    EXPECT_EQ(state.mTetrahedron, 1);
    EXPECT_NEAR(state.mSHCoefficients[0].r, 3.5f, 5e-3f);  // a quarter of each of probes 4, 1, 2, 3: (5 + 2 + 3 + 4) / 4
    EXPECT_NEAR(state.mSHCoefficients[8].g, -3.5f, 5e-3f);

    const Ptr<DataStream> compact = MVWrite([&](MetaStream& s) { EXPECT_EQ(MVProbeSerialize(back, s), eMetaOpResultSuccess); });
    EXPECT_EQ(back.mVersion, 1);
    LightProbeData again;
    {
        MetaStream in;
        ASSERT_TRUE(in.Attach(compact, eMetaStream_Read, MetaStreamParams()));
        ASSERT_EQ(MVProbeSerialize(again, in), eMetaOpResultSuccess);
        EXPECT_EQ(in.mRuntimeFlags & MetaStream::eStreamFlag_MembersConverted, 0u);
    }
    EXPECT_EQ(again.mVersion, 1);
    ASSERT_EQ(again.mDataSize, back.mDataSize);
    EXPECT_EQ(std::memcmp(again.mpData, back.mpData, static_cast<size_t>(back.mDataSize)), 0);

    // Each case spoils the older arrays; every read is refused with one console line and leaves no block.
    const struct {
        const char* mpName;
        void (*mpSpoil)(probetest::LegacyProbes&);
        const char* mpWhy;
    } hostile[] = {
        {"fewer positions", [](probetest::LegacyProbes& l) { l.mVertices.SetSize(4); }, "fewer positions"},
        {"fewer hull rays", [](probetest::LegacyProbes& l) { l.mHullRays.SetSize(0); }, "fewer positions"},
        {"index 0xFFFE", [](probetest::LegacyProbes& l) { l.mTetrahedra[0].mPointIndex[0] = 0xFFFE; }, "does not fit"},
        {"index 0x10001", [](probetest::LegacyProbes& l) { l.mTetrahedra[0].mPointIndex[1] = 0x10001; }, "does not fit"},
        {"index -3", [](probetest::LegacyProbes& l) { l.mTetrahedra[1].mPointIndex[2] = -3; }, "does not fit"},
        {"hull mark not fourth", [](probetest::LegacyProbes& l) { l.mTetrahedra[2].mPointIndex[0] = -1; }, "out of range"},
        {"neighbour out of range", [](probetest::LegacyProbes& l) { l.mTetrahedra[1].mNeighbourIndex[3] = 3; }, "out of range"},
        {"point past the probes", [](probetest::LegacyProbes& l) { l.mProbeSH.SetSize(4); l.mVertices.SetSize(4); },
         "out of range"},
    };
    for (const auto& h : hostile) {
        probetest::LegacyProbes bad;
        probetest::MakeLegacyFixture(bad);
        h.mpSpoil(bad);
        std::vector<uint8_t> spoiled = probetest::WriteLegacyProbeFile(bad);
        ASSERT_FALSE(spoiled.empty()) << h.mpName;
        meshtest::ConsoleCapture console;
        MetaStream in;
        ASSERT_TRUE(in.Attach(serialization_test::StreamOver(spoiled), eMetaStream_Read, MetaStreamParams()));
        LightProbeData refused;
        EXPECT_EQ(MVProbeSerialize(refused, in), eMetaOpResultFailure) << h.mpName;
        EXPECT_EQ(refused.mpData, nullptr) << h.mpName;
        EXPECT_EQ(refused.mTetrahedraCount, 0) << h.mpName;
        ASSERT_EQ(console.Lines().size(), 1u) << h.mpName;
        EXPECT_NE(console.Lines()[0].find(h.mpWhy), std::string::npos) << console.Lines()[0];
    }
    SerializedVersionInfo::SetVersLocator(nullptr);
}

}  // namespace
