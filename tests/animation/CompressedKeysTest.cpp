#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CompressedStreamTestSupport.h"
#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedTransformKeys.h"
#include "animation/SingleValue.h"
#include "animation/SingleValues.h"
#include "resource/HandleObjectInfo.h"

namespace {

// Two Vector3 keys: (10, 0, 0) at 1 and (20, 0, 0) at 2, both Knot (code byte 0x05).
const std::vector<uint8_t> kVectorTrack = {
    0x02, 0x00,                                                                    // N = 2
    0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // (10, 0, 0)
    0x00, 0x00, 0x80, 0x3f,                                                        // 1.0
    0x00, 0x00, 0xa0, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // (20, 0, 0)
    0x00, 0x00, 0x00, 0x40,                                                        // 2.0
    0x05};

template <class T>
ComputedValue<T> Eval(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

// A track built in memory: the caller's arrays, owned by nobody.
template <class T>
struct Track {
    std::vector<T> values;
    std::vector<float> times;
    std::vector<uint8_t> codes;
    CompressedKeys<T> keys;

    Track(std::vector<T> v, std::vector<float> t, std::vector<int> c) : values(std::move(v)), times(std::move(t)) {
        codes.assign((values.size() + 3) / 4 + 1, 0);
        for (size_t i = 0; i < c.size(); ++i) codes[i / 4] |= static_cast<uint8_t>(c[i] << (2 * (i % 4)));
        keys.mpValues = values.data();
        keys.mpTimes = times.data();
        keys.mpTangentModes = codes.data();
        keys.mNumSamples = static_cast<uint16_t>(values.size());
    }
    ~Track() {
        keys.mpValues = nullptr;
        keys.mNumSamples = 0;
    }
};

constexpr int kStepped = 0, kKnot = 1, kSmooth = 2, kFlat = 3;

TEST(CompressedKeys, VectorTrackReadsIntoTheDataBuffer) {
    ValueReadFixture read(kVectorTrack);
    CompressedKeys<Vector3> keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 7), eMetaOpResultSuccess);
    EXPECT_EQ(read.Context().mUsed, 36);  // 24 for the values, 8 for the times, 4 for the code byte
    EXPECT_EQ(keys.mOwnedArrays, 0);
    EXPECT_EQ(static_cast<const void*>(keys.mpValues), read.Buffer());
    struct Case {
        float time, x;
    };
    for (const Case& c : {Case{0.5f, 10}, Case{1.0f, 10}, Case{1.5f, 15}, Case{2.0f, 20}, Case{3.0f, 20}})
        EXPECT_FLOAT_EQ(Eval<Vector3>(keys, c.time).mValue.x, c.x) << c.time;
    EXPECT_EQ(read.Stream().GetBytesLeftToRead(), 0u);
}

TEST(CompressedKeys, ShortBuffersAndStreamsFailCleanly) {
    {
        ValueReadFixture read(kVectorTrack, 35);
        std::memset(read.MutableBuffer(), 0xAB, 35);
        CompressedKeys<Vector3> keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure);
        EXPECT_EQ(keys.mNumSamples, 0);
        for (int i = 0; i < 35; ++i) ASSERT_EQ(read.Buffer()[i], 0xAB) << i;
        EXPECT_EQ(Eval<Vector3>(keys, 1.5f).mContribution, 0.0f);
    }
    struct Case {
        const char* what;
        size_t keep;
    };
    for (const Case& c : {Case{"no count", 1}, Case{"count past the end", 20}, Case{"last time short", 32},
                          Case{"no code byte", 34}}) {
        std::vector<uint8_t> bytes(kVectorTrack.begin(), kVectorTrack.begin() + c.keep);
        ValueReadFixture read(bytes);
        CompressedKeys<Vector3> keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure) << c.what;
        EXPECT_EQ(keys.mNumSamples, 0) << c.what;
    }
    // No keys: the count alone, nothing taken.
    ValueReadFixture empty({0x00, 0x00});
    CompressedKeys<Vector3> none;
    EXPECT_EQ(none.SerializeIn(empty.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(empty.Context().mUsed, 0);
    const ComputedValue<Vector3> out = Eval<Vector3>(none, 1.0f, 0.7f);
    EXPECT_EQ(out.mValue, Vector3::Zero);
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST(CompressedKeys, CodeBytePacksFourKeys) {
    Track<Vector3> t({Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(4, 0, 0), Vector3(5, 0, 0)},
                     {0, 1, 2, 3, 4}, {});
    t.codes[0] = 0xE4;
    t.codes[1] = 0x02;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.keys.GetTangentCode(i), i < 4 ? i : 2) << i;
}

TEST(CompressedKeys, SegmentsFollowTheCodes) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        float time;
        float x;
    };
    // Keys 10 at 1, 20 at 2, 40 at 3.
    const Case cases[] = {
        {"stepped holds", {kStepped, kKnot, kKnot}, 1.9f, 10},
        {"flat ends ease in and out", {kFlat, kFlat, kKnot}, 1.25f, 10 + 10 * 0.15625f},
        {"knot to stepped is the straight line", {kKnot, kStepped, kKnot}, 1.5f, 15},
        {"a time at an interior key starts its segment", {kKnot, kKnot, kKnot}, 2.0f, 20},
        {"knot to knot", {kKnot, kKnot, kKnot}, 2.5f, 30},
    };
    for (const Case& c : cases) {
        Track<Vector3> t({Vector3(10, 0, 0), Vector3(20, 0, 0), Vector3(40, 0, 0)}, {1, 2, 3}, c.codes);
        EXPECT_NEAR(Eval<Vector3>(t.keys, c.time).mValue.x, c.x, 1e-4f) << c.what;
    }
    // Keys closer than 0.0001 give the earlier key between them.
    Track<Vector3> close({Vector3(1, 0, 0), Vector3(2, 0, 0)}, {1.0f, 1.00005f}, {kKnot, kKnot});
    EXPECT_FLOAT_EQ(Eval<Vector3>(close.keys, 1.00003f).mValue.x, 1.0f);
}

TEST(CompressedKeys, AdditiveScalingByType) {
    Track<Vector3> vec({Vector3(2, 4, 6)}, {0}, {kKnot});
    vec.keys.mFlags = AnimationValueInterfaceBase::eAdditive;
    ComputedValue<Vector3> v = Eval<Vector3>(vec.keys, 0, 0.5f);
    EXPECT_EQ(v.mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(v.mContribution, 0.0f);
    EXPECT_EQ(v.mValue, ComputedValue<Vector3>().mValue);
    EXPECT_EQ(Eval<Vector3>(vec.keys, 0, 0.99999f).mAdditiveValue, Vector3(2, 4, 6));

    Track<Polar> polar({Polar(2, 1, 1)}, {0}, {kKnot});
    polar.keys.mFlags = AnimationValueInterfaceBase::eAdditive;
    EXPECT_EQ(Eval<Polar>(polar.keys, 0, 0.5f).mAdditiveValue.mR, 2.0f);

    Track<Transform> xf({Transform(Quaternion::kIdentity, Vector3(2, 0, 0))}, {0}, {kKnot});
    ComputedValue<Transform> t = Eval<Transform>(xf.keys, 0, 0.3f);
    EXPECT_EQ(t.mContribution, 0.3f);
    EXPECT_EQ(t.mRotationContribution, 0.3f);
}

TEST(CompressedKeys, IntegerArithmeticWrapsAndTruncates) {
    struct Case {
        int a, b;
        float time;
        int expected;
    };
    const Case cases[] = {
        {0, 3, 0.5f, 1},
        {0, -3, 0.5f, -1},
        // 32-bit differences wrap: INT_MAX - INT_MIN is -1, INT_MIN - INT_MAX is 1.
        {INT_MIN, INT_MAX, 0.5f, INT_MIN},
        {INT_MAX, INT_MIN, 0.25f, INT_MAX},
        {-5, INT_MAX - 10, 0.5f, -5 + 1073741824},  // the step is formed in float: 2^31 * 0.5
    };
    for (const Case& c : cases) {
        Track<int> t({c.a, c.b}, {0, 1}, {kKnot, kKnot});
        EXPECT_EQ(Eval<int>(t.keys, c.time).mValue, c.expected) << c.a << " " << c.b;
    }
    // Splines through extreme keys stay defined.
    Track<int> spline({INT_MIN, INT_MAX, INT_MIN}, {0, 1, 2}, {kSmooth, kSmooth, kFlat});
    Eval<int>(spline.keys, 0.5f);
}

TEST(CompressedKeys, UnsignedSixtyFourBitValues) {
    Track<unsigned long long> t({0ull, UINT64_MAX}, {0, 1}, {kKnot, kKnot});
    EXPECT_EQ(Eval<unsigned long long>(t.keys, 0.5f).mValue, 0x8000000000000000ull);
    // Falling keys: the difference wraps, the step is taken modulo 2^64.
    Track<unsigned long long> falling({1000ull, 0ull}, {0, 1}, {kKnot, kKnot});
    Eval<unsigned long long>(falling.keys, 0.5f);
    Track<unsigned long long> spline({5ull, 0ull, UINT64_MAX, 7ull}, {0, 1, 2, 3}, {kSmooth, kSmooth, kSmooth, kSmooth});
    Eval<unsigned long long>(spline.keys, 1.5f);

    const MetaClassDescription* d = MetaClassDescription_Typed<CompressedKeys<unsigned long long>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "CompressedKeys<unsigned __int64>");
    EXPECT_EQ(d->mHash, 0x4402a3529ce6846full);
}

TEST(CompressedKeys, HandleTracksReleaseEachHandleOnce) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
    HandleObjectInfo* a = HandleObjectInfo::Alloc(ResourceAddress(Symbol("ck_a.anm")), type, nullptr);
    HandleObjectInfo* b = HandleObjectInfo::Alloc(ResourceAddress(Symbol("ck_b.anm")), type, nullptr);
    ASSERT_TRUE(a && b);
    Handle<Animation> holdA(a), holdB(b);
    const int countA = a->mHandleCount.load(), countB = b->mHandleCount.load();
    {
        auto* keys = new CompressedKeys<Handle<Animation>>();
        keys->mpValues = new Handle<Animation>[2]{holdA, holdB};
        static float times[2] = {0, 1};
        static uint8_t codes[1] = {0x05};
        keys->mpTimes = times;
        keys->mpTangentModes = codes;
        keys->mNumSamples = 2;
        keys->mOwnedArrays = eCompressedOwnsValues;
        // Copies through the description copy what the source owns.
        const MetaClassDescription* d = keys->GetMetaClassDescription();
        void* copy = d->New();
        d->Destroy(copy);
        d->CopyConstruct(copy, keys);
        EXPECT_EQ(a->mHandleCount.load(), countA + 2);
        EXPECT_EQ(Eval<Handle<Animation>>(*static_cast<CompressedKeys<Handle<Animation>>*>(copy), 0.0f)
                      .mValue.GetHandleObjectInfo(),
                  b);
        d->Delete(copy);
        delete keys;
    }
    EXPECT_EQ(a->mHandleCount.load(), countA);
    EXPECT_EQ(b->mHandleCount.load(), countB);
}

// Single values ------------------------------------------------------------------------------------------------

TEST(SingleValue, Vector3StoresTheValueAloneAndScalesAdditive) {
    SingleValue<Vector3> value;
    value.mValue = Vector3(1, 2, 3);
    const std::vector<uint8_t> bytes = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(PerformMetaOperation(&value, value.GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
    });
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40};
    EXPECT_EQ(bytes, expected);

    ComputedValue<Vector3> out = Eval<Vector3>(value, 5.0f, 0.25f);
    EXPECT_EQ(out.mValue, Vector3(1, 2, 3));
    EXPECT_EQ(out.mContribution, 0.25f);
    value.mFlags = AnimationValueInterfaceBase::eAdditive;
    out = Eval<Vector3>(value, 5.0f, 0.5f);
    EXPECT_EQ(out.mAdditiveValue, Vector3(0.5f, 1, 1.5f));
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(Eval<Vector3>(value, 0, 0.99999f).mAdditiveValue, Vector3(1, 2, 3));

    // Read back into a fresh value: name and flags untouched.
    ValueReadFixture read(bytes);
    SingleValue<Vector3> loaded;
    EXPECT_EQ(loaded.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(loaded.mValue, Vector3(1, 2, 3));
    EXPECT_EQ(loaded.mFlags, 0);
    EXPECT_TRUE(loaded.IsPoseValue());
}

TEST(SingleValue, OtherTypes) {
    SingleValue<int> i;
    SingleValue<unsigned long long> u;
    EXPECT_EQ(i.mValue, 0);
    EXPECT_EQ(u.mValue, 0u);
    EXPECT_EQ(SingleValue<Polar>().mValue.mR, 1.0f);
    EXPECT_EQ(SingleValue<Quaternion>().mValue, Quaternion::kIdentity);

    SingleValue<Polar> polar;
    polar.mFlags = AnimationValueInterfaceBase::eAdditive;
    EXPECT_EQ(Eval<Polar>(polar, 0, 0.5f).mAdditiveValue.mR, 1.0f);

    SingleValue<Transform> xf;
    xf.mValue = Transform(Quaternion::kIdentity, Vector3(4, 0, 0));
    ComputedValue<Transform> t = Eval<Transform>(xf, 0, 0.4f);
    EXPECT_EQ(t.mContribution, 0.4f);
    EXPECT_EQ(t.mRotationContribution, 0.4f);
    xf.mFlags = AnimationValueInterfaceBase::eAdditive;
    t = Eval<Transform>(xf, 0, 0.5f);
    EXPECT_EQ(t.mAdditiveValue.mTrans, Vector3(2, 0, 0));
    EXPECT_EQ(t.mContribution, 0.0f);
    EXPECT_EQ(t.mRotationContribution, 0.0f);

    SingleValue<Quaternion> q;
    q.mFlags = AnimationValueInterfaceBase::eAdditive;
    q.mValue = Quaternion(0, 0, 1, 0);
    EXPECT_EQ(Eval<Quaternion>(q, 0, 0.0f).mAdditiveValue, Quaternion::kIdentity);

    EXPECT_STREQ(MetaClassDescription_Typed<SingleValue<Vector3>>::GetMetaClassDescription()->mpTypeName,
                 "SingleValue<Vector3>");
}

TEST(SingleVector3Value, PackedAndEscapedForms) {
    struct Case {
        uint32_t word;
        Vector3 expected;
    };
    const Case cases[] = {
        {0x000003FFu, Vector3(1, -1, -1)},
        {0x40000000u, Vector3(-1.5f, -1.5f, -1.5f)},
        {0x80000000u | 0x3FFu << 20, Vector3(-2, -2, 2)},
        {0xC00FFFFFu, Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &c.word, 4);
        ValueReadFixture read(bytes);
        SingleVector3Value value;
        EXPECT_EQ(value.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
        EXPECT_EQ(value.mValue, c.expected) << std::hex << c.word;
    }
    SingleVector3Value value;
    value.mValue = Vector3(0.1f, -7.25f, 3e7f);
    const std::vector<uint8_t> written = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(PerformMetaOperation(&value, value.GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
    });
    ASSERT_EQ(written.size(), 16u);
    ValueReadFixture read(written);
    SingleVector3Value loaded;
    EXPECT_EQ(loaded.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(loaded.mValue, value.mValue);

    // An escape without its vector is refused.
    ValueReadFixture cut({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
    EXPECT_EQ(SingleVector3Value().SerializeIn(cut.Context(), 0), eMetaOpResultFailure);

    value.mFlags = AnimationValueInterfaceBase::eAdditive;
    value.mValue = Vector3(1, 2, 3);
    const ComputedValue<Vector3> out = Eval<Vector3>(value, 0, 0.4f);
    EXPECT_NEAR(out.mAdditiveValue.y, 0.8f, 1e-6f);
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST(SingleQuaternionValue, PackedWordRoundTripsAndAdditiveSlerps) {
    SingleQuaternionValue value;
    value.mValue = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    const std::vector<uint8_t> written = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(PerformMetaOperation(&value, value.GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
    });
    ASSERT_EQ(written.size(), 4u);
    ValueReadFixture read(written);
    SingleQuaternionValue loaded;
    EXPECT_EQ(loaded.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_NEAR(loaded.mValue.y, 0.6f, 1e-3f);
    EXPECT_NEAR(loaded.mValue.w, 0.8f, 1e-3f);

    loaded.mFlags = AnimationValueInterfaceBase::eAdditive;
    const Quaternion quarter = Eval<Quaternion>(loaded, 0, 0.25f).mAdditiveValue;
    Quaternion expected;
    Quaternion_Slerp(expected, Quaternion::kIdentity, loaded.mValue, 0.25f);
    EXPECT_EQ(quarter, expected);
    EXPECT_EQ(SingleQuaternionValue().GetMinTime(), 10000.0f);
    EXPECT_EQ(SingleQuaternionValue().Clone(), nullptr);
}

}  // namespace

namespace {

// An animation holding a compressed transform stream, a compressed Vector3 track, a compressed String track
// and the constant values is written and read back through the animation reader: every value reads its own
// stored form and takes its storage from the data buffer.
TEST(CompressedAnimationValues, AnimationsWriteAndReadThemBack) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    for (float& c : kDefaultContribution) c = 1.0f;
    // Register the value classes the stored type hashes name.
    MetaClassDescription_Typed<CompressedTransformKeys>::GetMetaClassDescription();
    MetaClassDescription_Typed<CompressedKeys<Vector3>>::GetMetaClassDescription();
    MetaClassDescription_Typed<CompressedKeys<String>>::GetMetaClassDescription();
    MetaClassDescription_Typed<SingleVector3Value>::GetMetaClassDescription();
    MetaClassDescription_Typed<SingleValue<Transform>>::GetMetaClassDescription();

    // A transform stream of two keys, 1/30 apart: translation x steps of 0.5 accumulating, keys 0.5 and 1.5.
    TestBitWriter stream;
    stream.Put(2, 14);
    for (uint32_t width : {0u, 0u, 0u, 0u, 1u, 0u, 0u}) stream.Put(width, 3);
    stream.Put(0, 4).Put(15, 4).Put(1, 3).Put(1, 2).Put(0, 1);
    stream.Put(1, 1).Put(1, 1).Put(2, 2).PutFloat(0.5f).Put(1, 1).Put(1, 1);
    TestBitWriter times;
    times.Put(1, 3).Put(7, 3).Put(0, 4).Put(0, 3).Put(1, 1).Put(0, 1).Put(2, 8);
    const std::vector<uint8_t> streamBytes = stream.Bytes(), timeBytes = times.Bytes();

    Animation source;
    source.mName = Symbol("compressed.anm");
    auto* transform = new CompressedTransformKeys();
    ASSERT_TRUE(transform->SetStreams(streamBytes.data(), uint32_t(streamBytes.size()), timeBytes.data(),
                                      uint32_t(timeBytes.size())));
    transform->mName = Symbol("root");
    ValueReadFixture vectorRead(kVectorTrack);
    auto* vector = new CompressedKeys<Vector3>();
    ASSERT_TRUE(vector->SerializeInAsync(vectorRead.Context(), 0));
    vector->mName = Symbol("offset");
    auto* text = new CompressedKeys<String>();
    ValueReadFixture textRead({0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 'a', 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                               'b', 'c', 0x00, 0x00, 0x80, 0x3f, 0x05});
    ASSERT_TRUE(text->SerializeInAsync(textRead.Context(), 0));
    auto* constant = new SingleVector3Value();
    constant->mValue = Vector3(0.25f, -3, 7);
    auto* single = new SingleValue<Transform>();
    single->mValue.mTrans = Vector3(5, 6, 7);
    source.mValues.Push_Back(transform);
    source.mValues.Push_Back(vector);
    source.mValues.Push_Back(text);
    source.mValues.Push_Back(constant);
    source.mValues.Push_Back(single);

    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Animation loaded;
    ASSERT_EQ(PerformMetaOperation(&loaded, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    ASSERT_EQ(loaded.mValues.GetSize(), 5);

    auto& t = *static_cast<CompressedTransformKeys*>(loaded.mValues[0].get());
    EXPECT_EQ(t.mName, Symbol("root"));
    EXPECT_NEAR(Eval<Transform>(t, 0.5f / 30).mValue.mTrans.x, 1.0f, 1e-5f);
    auto& v = *static_cast<CompressedKeys<Vector3>*>(loaded.mValues[1].get());
    EXPECT_EQ(v.mOwnedArrays, 0);
    EXPECT_FLOAT_EQ(Eval<Vector3>(v, 1.5f).mValue.x, 15.0f);
    auto& s = *static_cast<CompressedKeys<String>*>(loaded.mValues[2].get());
    EXPECT_EQ(Eval<String>(s, 0.4f).mValue, String("a"));
    EXPECT_EQ(Eval<String>(s, 0.6f).mValue, String("bc"));
    EXPECT_EQ(static_cast<SingleVector3Value*>(loaded.mValues[3].get())->mValue, Vector3(0.25f, -3, 7));
    EXPECT_EQ(static_cast<SingleValue<Transform>*>(loaded.mValues[4].get())->mValue.mTrans, Vector3(5, 6, 7));
}

}  // namespace
