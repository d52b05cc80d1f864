#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

// A plain value stored through its reflected members: its base's name and flags, then a float. Counts the
// live objects so that tests see which values an animation destroyed.
class AnimFileScalar : public AnimatedValueInterface<float> {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimFileScalar"};
    static inline int sLive = 0;
    float mValue = 0.0f;
    bool mbPose = false;

    AnimFileScalar() { ++sLive; }
    AnimFileScalar(const AnimFileScalar& other) : AnimatedValueInterface<float>(other), mValue(other.mValue) { ++sLive; }
    ~AnimFileScalar() override { --sLive; }
    bool IsPoseValue() override { return mbPose; }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimFileScalar>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimFileScalar>(d, {.mpTypedOps = MetaClassDescription_Typed<AnimFileScalar>::GetVirtualVTable()},
                                     META_BASE_CLASS(AnimFileScalar, AnimatedValueInterface<float>),
                                     META_MEMBER(AnimFileScalar, mValue, 0));
    }
};

// A value with a stored form of its own: a byte count and that many bytes, kept in the animation's data
// buffer. Its name and flags come from the section's trailer.
class AnimFilePacked : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimFilePacked"};
    uint8_t* mpBytes = nullptr;
    uint8_t mCount = 0;

    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<float>::GetMetaClassDescription();
    }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int) override {
        context.mpStream->serialize_uint8(mCount);
        mpBytes = static_cast<uint8_t*>(context.Allocate(mCount));
        if (mpBytes == nullptr && mCount > 0) return eMetaOpResultFailure;
        context.mpStream->serialize_bytes(mpBytes, mCount);
        return eMetaOpResultSuccess;
    }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimFilePacked>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimFilePacked>(d, {.mpTypedOps = MetaClassDescription_Typed<AnimFilePacked>::GetVirtualVTable()},
                                     META_BASE_CLASS(AnimFilePacked, AnimationValueInterfaceBase));
    }
    static MetaOpResult Write(AnimationValueInterfaceBase* value, MetaStream* stream) {
        auto* packed = static_cast<AnimFilePacked*>(value);
        stream->serialize_uint8(packed->mCount);
        stream->serialize_bytes(packed->mpBytes, packed->mCount);
        return eMetaOpResultSuccess;
    }
    static int32_t DataBytes(AnimationValueInterfaceBase* value) { return static_cast<AnimFilePacked*>(value)->mCount; }
};

// A value too large for many of them to share one buffer.
class AnimFileHuge : public AnimatedValueInterface<float> {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimFileHuge"};
    char mPadding[1 << 20];
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimFileHuge>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimFileHuge>(d, {.mpTypedOps = MetaClassDescription_Typed<AnimFileHuge>::GetVirtualVTable()},
                                   META_BASE_CLASS(AnimFileHuge, AnimatedValueInterface<float>));
    }
};

MetaClassDescription* AnimationType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }
MetaClassDescription* ScalarType() { return MetaClassDescription_Typed<AnimFileScalar>::GetMetaClassDescription(); }
MetaClassDescription* PackedType() { return MetaClassDescription_Typed<AnimFilePacked>::GetMetaClassDescription(); }

Symbol TypeSymbol(const MetaClassDescription* type) { return Symbol(static_cast<unsigned long long>(type->mHash)); }

class AnimationResource : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
        Animation::RegisterValueWriter(PackedType(), {&AnimFilePacked::Write, &AnimFilePacked::DataBytes});
        AnimFileScalar::sLive = 0;
    }
    void TearDown() override {
        Animation::UnregisterValueWriter(PackedType());
        EXPECT_EQ(AnimFileScalar::sLive, 0);
    }

    // A file of the given layout version: the reflected members by the default form, then a value section
    // written by `section`.
    static Ptr<DataStream> File(int version, const std::function<void(MetaStream&)>& section) {
        Animation header;
        header.mVersion = version;
        header.mLength = 2.5f;
        header.mName = Symbol("walk.anm");
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&header, AnimationType(), nullptr, &out), eMetaOpResultSuccess);
        out.BeginBlock();
        section(out);
        out.EndBlock();
        return out.CloseAndDetachStream();
    }

    // Reads the file into `animation`; the read's result and, through `streamFlags`, the stream's flags.
    static MetaOpResult Read(const Ptr<DataStream>& file, Animation& animation, uint32_t* streamFlags = nullptr) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        const MetaOpResult result = PerformMetaOperation(&animation, eMetaOpSerializeAsync, nullptr, &in);
        if (streamFlags) *streamFlags = in.mRuntimeFlags;
        return result;
    }

    static void PutScalar(MetaStream& out, const char* name, int32_t flags, float v) {
        AnimFileScalar value;
        value.mName = Symbol(name);
        value.mFlags = flags;
        value.mValue = v;
        EXPECT_EQ(PerformMetaOperation(&value, ScalarType(), nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
    }

    static void PutInt(MetaStream& out, int32_t v) { out.serialize_int32(v); }
    static void PutU16(MetaStream& out, uint16_t v) { out.serialize_uint16(v); }
    static void PutSymbol(MetaStream& out, Symbol s) { out.serialize_Symbol(s); }

    // The older layout with two scalar values of one type, as the given version stores it.
    static Ptr<DataStream> OlderFile(int version, std::vector<int32_t> trailerFlags, int namesOmitted) {
        return File(version, [&](MetaStream& out) {
            PutInt(out, 2);  // values
            PutInt(out, 1);  // types
            if (version == 0) {
                String name("AnimFileScalar");
                out.serialize_String(name);
            } else {
                PutSymbol(out, TypeSymbol(ScalarType()));
            }
            PutInt(out, 2);
            PutScalar(out, "own0", 0x05000001, 1.0f);
            PutScalar(out, "own1", 0x05000002, 2.0f);
            for (int32_t f : trailerFlags) PutInt(out, f);
            if (version >= 2) {
                PutU16(out, static_cast<uint16_t>(namesOmitted));
                if (namesOmitted == 0) {
                    PutSymbol(out, Symbol("trail0"));
                    PutSymbol(out, Symbol("trail1"));
                }
            }
        });
    }
};

AnimFileScalar* Scalar(const Animation& animation, int i) {
    return static_cast<AnimFileScalar*>(animation.mValues[i].get());
}

TEST_F(AnimationResource, OlderLayoutsKeepWhatTheirVersionDoesNotStore) {
    const int32_t kOwn0 = 0x05000001, kOwn1 = 0x05000002;
    struct Case {
        int version;
        std::vector<int32_t> trailer;
        int namesOmitted;
        int32_t flags0, flags1;
        const char* name0;
        bool converted;
    };
    const Case cases[] = {
        {0, {}, 0, kOwn0, kOwn1, "own0", false},
        {1, {}, 0, kOwn0, kOwn1, "own0", false},
        {2, {}, 0, kOwn0, kOwn1, "trail0", false},
        {2, {}, 1, kOwn0, kOwn1, "own0", false},
        // Neither property bit: the runtime set is added and the stream says it converted older data; the
        // transient bit is kept as stored.
        {3, {0x03000000, 0x03100000}, 0, 0x03080000, 0x03100000, "trail0", true},
        {3, {0x03080000, 0x03100000}, 0, 0x03080000, 0x03100000, "trail0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " omitted " << c.namesOmitted);
        Animation animation;
        uint32_t streamFlags = 0;
        ASSERT_EQ(Read(OlderFile(c.version, c.trailer, c.namesOmitted), animation, &streamFlags), eMetaOpResultSuccess);
        EXPECT_EQ(animation.mVersion, c.version);
        EXPECT_EQ(animation.mLength, 2.5f);
        ASSERT_EQ(animation.mValues.GetSize(), 2);
        EXPECT_EQ(Scalar(animation, 0)->mFlags, c.flags0);
        EXPECT_EQ(Scalar(animation, 1)->mFlags, c.flags1);
        EXPECT_EQ(Scalar(animation, 0)->mName, Symbol(c.name0));
        EXPECT_EQ(Scalar(animation, 1)->mValue, 2.0f);
        EXPECT_EQ((streamFlags & MetaStream::eStreamFlag_MembersConverted) != 0, c.converted);
        EXPECT_EQ(animation.GetValueBuffer(), nullptr);  // older values are allocated one by one
    }
}

// A value the reader made belongs to the animation whatever its stored flags say: a stored shared mark
// would leave it to nobody (the sanitizer's leak check sees that), a stored entry-ownership mark would let
// a mixer entry delete a value that lives in the animation's buffer.
TEST_F(AnimationResource, StoredOwnershipMarksAreNotKept) {
    Ptr<DataStream> file = File(3, [&](MetaStream& out) {
        PutInt(out, 1);
        PutInt(out, 1);
        PutSymbol(out, TypeSymbol(ScalarType()));
        PutInt(out, 1);
        PutScalar(out, "x", 0x05020000, 1.0f);
        PutInt(out, 0x050A4000);
        PutU16(out, 1);
    });
    {
        Animation animation;
        ASSERT_EQ(Read(file, animation), eMetaOpResultSuccess);
        ASSERT_EQ(animation.mValues.GetSize(), 1);
        EXPECT_EQ(animation.mValues[0]->mFlags, 0x05080000);
    }
    EXPECT_EQ(AnimFileScalar::sLive, 0);
}

// The current layout: every value built in one buffer right after the previous one, and packed data taken
// from one data buffer on 32-byte boundaries.
TEST_F(AnimationResource, CurrentLayoutBuildsValuesInPlace) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    Ptr<DataStream> file = File(5, [&](MetaStream& out) {
        PutInt(out, 4);   // values
        PutInt(out, 40);  // data: 5 bytes (rounded to 8), then 3 bytes from the next 32-byte boundary
        PutInt(out, 2);   // types
        PutSymbol(out, TypeSymbol(ScalarType()));
        PutU16(out, 2);
        PutU16(out, 7);
        PutSymbol(out, TypeSymbol(PackedType()));
        PutU16(out, 2);
        PutU16(out, 0);
        PutScalar(out, "a", 0, 1.0f);
        PutScalar(out, "b", 0, 2.0f);
        uint8_t n = 5;
        out.serialize_uint8(n);
        out.serialize_bytes(const_cast<uint8_t*>(bytes), 5);
        n = 3;
        out.serialize_uint8(n);
        out.serialize_bytes(const_cast<uint8_t*>(bytes), 3);
        for (int32_t f : {0x05080000, 0x05080000, 0x03080000, 0x03180000}) PutInt(out, f);
        PutU16(out, 0);
        for (const char* name : {"a", "b", "p", "q"}) PutSymbol(out, Symbol(name));
    });
    Animation animation;
    ASSERT_EQ(Read(file, animation), eMetaOpResultSuccess);
    ASSERT_EQ(animation.mValues.GetSize(), 4);
    const uint8_t* values = animation.GetValueBuffer();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % 32, 0u);
    const size_t scalarStride = (sizeof(AnimFileScalar) + 15) / 16 * 16;
    const size_t packedStride = (sizeof(AnimFilePacked) + 15) / 16 * 16;
    EXPECT_EQ(animation.GetValueBufferSize(), static_cast<int32_t>(2 * scalarStride + 2 * packedStride));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(animation.mValues[1].get()), values + scalarStride);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(animation.mValues[3].get()), values + 2 * scalarStride + packedStride);
    EXPECT_EQ(Scalar(animation, 1)->mValue, 2.0f);

    const uint8_t* data = animation.GetDataBuffer();
    ASSERT_NE(data, nullptr);
    auto* p = static_cast<AnimFilePacked*>(animation.mValues[2].get());
    auto* q = static_cast<AnimFilePacked*>(animation.mValues[3].get());
    EXPECT_EQ(p->mpBytes, data);
    EXPECT_EQ(q->mpBytes, data + 32);
    EXPECT_EQ(q->mpBytes[2], 3);
    EXPECT_EQ(q->mName, Symbol("q"));
    EXPECT_EQ(q->mFlags, 0x03180000);
    EXPECT_EQ(AnimFileScalar::sLive, 2);
    animation.Clear();
    EXPECT_EQ(AnimFileScalar::sLive, 0);
    EXPECT_EQ(animation.GetValueBuffer(), nullptr);
    EXPECT_EQ(animation.mName, Symbol("walk.anm"));  // Clear keeps the name
}

TEST_F(AnimationResource, DataSizeZeroAllocatesNoDataBuffer) {
    Ptr<DataStream> file = File(4, [&](MetaStream& out) {
        PutInt(out, 1);
        PutInt(out, 0);
        PutInt(out, 1);
        PutSymbol(out, TypeSymbol(ScalarType()));
        PutU16(out, 1);
        PutU16(out, 0);
        PutScalar(out, "a", 0, 1.0f);
        PutInt(out, 0x05080000);
        PutU16(out, 1);
    });
    Animation animation;
    ASSERT_EQ(Read(file, animation), eMetaOpResultSuccess);
    EXPECT_EQ(animation.GetDataBuffer(), nullptr);
    ASSERT_EQ(animation.mValues.GetSize(), 1);
    EXPECT_EQ(animation.mValues[0]->mName, Symbol("a"));
}

// Damaged or foreign files fail with the block ended, never with a crash or an allocation sized by a lie;
// whatever was read stays with the animation and goes with it.
TEST_F(AnimationResource, DamagedFilesFail) {
    struct Case {
        const char* what;
        std::function<void(MetaStream&)> section;
        MetaOpResult result;
    };
    auto table = [](MetaStream& out, int32_t values, int32_t dataSize, Symbol type, uint16_t count) {
        PutInt(out, values);
        PutInt(out, dataSize);
        PutInt(out, 1);
        PutSymbol(out, type);
        PutU16(out, count);
        PutU16(out, 0);
    };
    const Case cases[] = {
        {"unknown type", [&](MetaStream& out) { table(out, 1, 0, Symbol("NoSuchAnimatedValue"), 1); PutInt(out, 0); PutInt(out, 0); },
         eMetaOpResultFailure},
        {"type that is not a value", [&](MetaStream& out) { table(out, 1, 0, TypeSymbol(AnimationType()), 1); PutInt(out, 0); PutInt(out, 0); },
         eMetaOpResultFailure},
        {"type counts short of the value count", [&](MetaStream& out) { table(out, 2, 0, TypeSymbol(ScalarType()), 1); PutScalar(out, "a", 0, 1.0f); PutInt(out, 0); PutInt(out, 0); },
         eMetaOpResultFailure},
        {"value count past the end", [&](MetaStream& out) { table(out, 1000000, 0, TypeSymbol(ScalarType()), 1); },
         eMetaOpResultFailure},
        {"data size past the end", [&](MetaStream& out) { table(out, 1, 0x7FFFFFF0, TypeSymbol(ScalarType()), 1); PutInt(out, 0); },
         eMetaOpResultFailure},
        {"negative value count", [&](MetaStream& out) { table(out, -1, 0, TypeSymbol(ScalarType()), 1); }, eMetaOpResultFailure},
        {"data taken past the data size", [&](MetaStream& out) {
             table(out, 1, 4, TypeSymbol(PackedType()), 1);
             uint8_t n = 9;
             out.serialize_uint8(n);
             for (int i = 0; i < 4; ++i) PutInt(out, 0);
         },
         eMetaOpResultFailure},
        // 2048 values of over 1 MiB do not fit one buffer: an allocation failure.
        {"values too large for one buffer", [&](MetaStream& out) {
             table(out, 2048, 0, TypeSymbol(MetaClassDescription_Typed<AnimFileHuge>::GetMetaClassDescription()), 2048);
             for (int i = 0; i < 2048 * 2; ++i) PutInt(out, 0);
         },
         eMetaOpResultOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<DataStream> file = File(5, [&](MetaStream& out) {
            c.section(out);
        });
        // The read ends at the block's end: what follows the animation is read as it was written.
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        Animation animation;
        EXPECT_EQ(PerformMetaOperation(&animation, eMetaOpSerializeAsync, nullptr, &in), c.result);
        EXPECT_EQ(in.GetBytesLeftToRead(), 0u);
    }
    // An older layout with an unknown type name fails the same way.
    Ptr<DataStream> older = File(1, [&](MetaStream& out) {
        PutInt(out, 1);
        PutInt(out, 1);
        PutSymbol(out, Symbol("NoSuchAnimatedValue"));
        PutInt(out, 1);
    });
    Animation animation;
    EXPECT_EQ(Read(older, animation), eMetaOpResultFailure);
}

// What the engine writes is the whole current layout, and it reads back as it was.
TEST_F(AnimationResource, WrittenAnimationReadsBack) {
    uint8_t bytes[6] = {9, 8, 7, 6, 5, 4};
    Animation source;
    source.mName = Symbol("run.anm");
    source.mLength = 1.25f;
    source.mVersion = 1;
    auto* a = new AnimFileScalar;
    a->mName = Symbol("a");
    a->mFlags = 0x05080000;
    a->mValue = 3.5f;
    auto* p = new AnimFilePacked;
    p->mName = Symbol("p");
    p->mFlags = 0x03100000;
    p->mpBytes = bytes;
    p->mCount = 6;
    auto* b = new AnimFileScalar;
    b->mName = Symbol("b");
    b->mFlags = 0x05080000;
    source.mValues.Push_Back(a);
    source.mValues.Push_Back(p);
    source.mValues.Push_Back(b);

    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    EXPECT_EQ(source.mVersion, 5);
    Ptr<DataStream> file = out.CloseAndDetachStream();

    Animation read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mName, Symbol("run.anm"));
    EXPECT_EQ(read.mLength, 1.25f);
    ASSERT_EQ(read.mValues.GetSize(), 3);
    EXPECT_EQ(Scalar(read, 0)->mValue, 3.5f);
    EXPECT_EQ(Scalar(read, 2)->mName, Symbol("b"));
    auto* packed = static_cast<AnimFilePacked*>(read.mValues[1].get());
    EXPECT_EQ(packed->GetMetaClassDescription(), PackedType());
    EXPECT_EQ(packed->mFlags, 0x03100000);
    ASSERT_EQ(packed->mCount, 6);
    EXPECT_EQ(std::memcmp(packed->mpBytes, bytes, 6), 0);
    EXPECT_EQ(packed->mpBytes, read.GetDataBuffer());
    // The pointer of the packed value in `source` is not the animation's to free.
    static_cast<AnimFilePacked*>(source.mValues[1].get())->mpBytes = nullptr;
}

TEST_F(AnimationResource, AValueThatCannotBeWrittenFailsTheWriteBeforeAnyByte) {
    Animation source;
    source.mValues.Push_Back(new AnimFileScalar);
    source.mValues.Push_Back(new AnimFilePacked);
    Animation::RegisterValueWriter(PackedType(), {});
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultFailure);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);
    // Nothing of the animation itself reached the stream.
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    EXPECT_EQ(in.GetBytesLeftToRead(), 0u);
}

TEST_F(AnimationResource, ClearDestroysOwnValuesAndSparesSharedOnes) {
    AnimFileScalar shared;
    shared.mFlags = 0x20000;
    {
        Animation animation;
        animation.mValues.Push_Back(new AnimFileScalar);
        animation.mValues.Push_Back(&shared);
        animation.mLength = 3.0f;
        EXPECT_EQ(AnimFileScalar::sLive, 2);
        animation.Clear();
        EXPECT_EQ(AnimFileScalar::sLive, 1);
        EXPECT_EQ(animation.mValues.GetSize(), 0);
        EXPECT_EQ(animation.mLength, 0.0f);
        animation.mValues.Push_Back(new AnimFileScalar);
    }
    EXPECT_EQ(AnimFileScalar::sLive, 1);  // the destructor cleared the second one
}

TEST_F(AnimationResource, TransferringCopyTakesValuesAndBuffers) {
    Ptr<DataStream> file = OlderFile(3, {0x80000, 0x80000}, 0);
    Animation source;
    ASSERT_EQ(Read(file, source), eMetaOpResultSuccess);
    source.mAdditiveMask = 0.5f;
    AnimationValueInterfaceBase* first = source.mValues[0].get();

    Animation copy(source);
    EXPECT_EQ(source.mValues.GetSize(), 0);
    EXPECT_EQ(source.mName, Symbol("walk.anm"));
    ASSERT_EQ(copy.mValues.GetSize(), 2);
    EXPECT_EQ(copy.mValues[0].get(), first);
    EXPECT_EQ(copy.mName, Symbol("walk.anm"));
    EXPECT_EQ(copy.mLength, 2.5f);
    EXPECT_EQ(copy.mVersion, 0);
    EXPECT_EQ(copy.mAdditiveMask, 0.0f);
    source.Clear();
    EXPECT_EQ(AnimFileScalar::sLive, 2);

    Animation assigned;
    assigned.mValues.Push_Back(new AnimFileScalar);
    assigned = copy;
    EXPECT_EQ(AnimFileScalar::sLive, 2);  // the assigned animation's own value went first
    EXPECT_EQ(assigned.mValues[0].get(), first);
}

TEST_F(AnimationResource, RemoveFindAndQueries) {
    Animation animation;
    EXPECT_TRUE(animation.IsPoseAnimation());
    EXPECT_TRUE(animation.IsEmptyAnimation());
    auto make = [&](const char* name, int32_t flags) {
        auto* value = new AnimFileScalar;
        value->mName = Symbol(name);
        value->mFlags = flags;
        animation.mValues.Push_Back(value);
        return value;
    };
    AnimFileScalar* v0 = make("head", 0x05000000);
    AnimFileScalar* v1 = make("head", 0x03010000);
    AnimFileScalar* v2 = make("neck", 0x03080200);
    v2->mbPose = true;

    struct Find {
        const char* name;
        const MetaClassDescription* type;
        int code;
        int mask;
        AnimationValueInterfaceBase* expected;
    };
    const MetaClassDescription* floatType = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    const Find finds[] = {
        {"head", nullptr, 0, 0, v0},
        {"head", nullptr, 3, 0, v1},
        {"head", nullptr, 0, 0x10000, v1},
        {"head", floatType, 0, 0, v0},
        {"head", MetaClassDescription_Typed<int32_t>::GetMetaClassDescription(), 0, 0, nullptr},
        {"neck", nullptr, 3, 0x80200, v2},
        {"neck", nullptr, 5, 0, nullptr},
        {"hand", nullptr, 0, 0, nullptr},
    };
    for (const Find& f : finds)
        EXPECT_EQ(animation.FindAnimatedValue(Symbol(f.name), f.type, f.code, f.mask).get(), f.expected) << f.name;

    EXPECT_TRUE(animation.IsAdditiveAnimation());
    EXPECT_TRUE(animation.HasAnimationType(3));
    EXPECT_FALSE(animation.HasAnimationType(4));
    EXPECT_TRUE(animation.HasAnimationMatchingFlags(0x80200));
    EXPECT_FALSE(animation.HasAnimationMatchingFlags(0x90000));
    EXPECT_FALSE(animation.IsPoseAnimation());
    EXPECT_FALSE(animation.IsEmptyAnimation());

    AnimFileScalar stranger;
    Ptr<AnimationValueInterfaceBase> outside(&stranger);
    animation.RemoveAnimatedValue(outside);
    EXPECT_EQ(outside.get(), &stranger);
    EXPECT_EQ(animation.mValues.GetSize(), 3);

    Ptr<AnimationValueInterfaceBase> middle(v1);
    animation.RemoveAnimatedValue(middle);
    EXPECT_EQ(middle.get(), nullptr);
    ASSERT_EQ(animation.mValues.GetSize(), 2);
    EXPECT_EQ(animation.mValues[0].get(), v0);
    EXPECT_EQ(animation.mValues[1].get(), v2);
    EXPECT_EQ(AnimFileScalar::sLive, 3);  // two left in the animation, and the stranger
    EXPECT_FALSE(animation.IsAdditiveAnimation());
}

TEST_F(AnimationResource, OperationsOfTheDescription) {
    Animation animation;
    animation.mLength = 4.5f;
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(&animation, eMetaOpGetLength, nullptr, &length), eMetaOpResultSuccess);
    EXPECT_EQ(length, 4.5f);
    String name("jump.anm");
    EXPECT_EQ(PerformMetaOperation(&animation, eMetaOpSetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_EQ(animation.mName, Symbol("jump.anm"));
    animation.mValues.Push_Back(new AnimFileScalar);
    Meta::ObjectState state;
    EXPECT_EQ(PerformMetaOperation(&animation, eMetaOpObjectState, nullptr, &state), eMetaOpResultSuccess);
    EXPECT_STREQ(AnimationType()->mpExtension, "anm");
    EXPECT_EQ(Animation::kAbsoluteNode, Symbol("absoluteNode"));
    EXPECT_EQ(Animation::kRealtiveNode, Symbol("relativeNode"));
    EXPECT_EQ(Animation::kPathDistanceNode, Symbol("pathDistanceNode"));
    EXPECT_STREQ(Animation::kAnimationPropName, "module_animation.prop");
}

// The record the animation was cached as keeps one more handle while the animation lives.
TEST_F(AnimationResource, AddToCacheKeepsACountedResourceRecord) {
    HandleObjectInfoCache::Create();
    auto* animation = new Animation;
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("keep.anm")), AnimationType(), nullptr);
    ASSERT_NE(info, nullptr);
    info->ModifyHandleCount(1);
    ASSERT_EQ(PerformMetaOperation(animation, eMetaOpAddToCache, nullptr, info), eMetaOpResultSuccess);
    EXPECT_EQ(animation->GetResourceInfo(), info);
    EXPECT_EQ(info->mHandleCount.load(), 2);
    delete animation;
    EXPECT_EQ(info->mHandleCount.load(), 1);
    info->ModifyHandleCount(-1);
}

}  // namespace
