#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "animation/Animation.h"
#include "animation/KeyframedEditing.h"
#include "animation/KeyframedValue.h"
#include "animation/KeyframedValueSerializer.h"
#include "foundation/memory/AsyncHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "script/ScriptEnumKeyframedValue.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"

// Named, so that the helpers cannot meet another test source's in a unity batch.
namespace keyframed_value_test {

// The definition of the name hash, one byte at a time (ECMA-182 polynomial, letters folded to lower case),
// to check the registered names against the stored hashes.
uint64_t NameHash(const char* text) {
    uint64_t crc = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        unsigned char b = *p;
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        crc ^= uint64_t(b) << 56;
        for (int k = 0; k < 8; ++k) crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

template <class T>
MetaClassDescription* Describe() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

template <class T>
using SampleOf = typename KeyframedValue<T>::Sample;

template <class T>
SampleOf<T> Key(float time, int mode, const T& value, bool interpolate = true) {
    SampleOf<T> key;
    key.mTime = time;
    key.mTangentMode = mode;
    key.mValue = value;
    key.mbInterpolateToNextKey = interpolate;
    return key;
}

std::vector<uint8_t> AllBytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!stream->Read(op)) return {};
    bytes.resize(op.mProcessedBytes);
    return bytes;
}

std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char* p = text; *p != 0; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

class KeyframedValueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaObjectState_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    }

    // Writes through `write` into a binary meta stream and attaches `in` to the result.
    template <class Fn>
    static bool Roundtrip(MetaStream& in, Fn write) {
        MetaStream out;
        if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return false;
        write(out);
        Ptr<DataStream> file = out.CloseAndDetachStream();
        return file && in.Attach(file, eMetaStream_Read, MetaStreamParams());
    }

    // The bytes of the default section of a reading stream (the stored values).
    static std::vector<uint8_t> Body(MetaStream& in) {
        std::vector<uint8_t> bytes(static_cast<size_t>(in.GetBytesLeftToRead()));
        if (!bytes.empty()) in.ReadData(bytes.data(), static_cast<unsigned>(bytes.size()));
        return bytes;
    }

    template <class V>
    static MetaOpResult Serialize(V& value, MetaStream& stream) {
        const MetaClassDescription* d = Describe<V>();
        return d->GetOperationSpecialization(eMetaOpSerializeAsync)(&value, d, nullptr, &stream);
    }

    // A binary stream whose version table lists the given types and whose default section is `body`.
    static bool StreamOf(MetaStream& in, std::initializer_list<const MetaClassDescription*> types,
                         std::vector<uint8_t> body) {
        return Roundtrip(in, [&](MetaStream& out) {
            for (const MetaClassDescription* type : types)
                out.AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(type));
            out.serialize_bytes(body.data(), static_cast<unsigned>(body.size()));
        });
    }

    // The float value of the stored-layout example: bounds 0 and 10, Knot keys 0 -> 0 and 1 -> 10.
    static void FillFloatExample(KeyframedValue<float>& value, int mode = eTangentKnot) {
        value.mMinVal = 0.0f;
        value.mMaxVal = 10.0f;
        value.mSamples.Push_Back(Key<float>(0.0f, mode, 0.0f));
        value.mSamples.Push_Back(Key<float>(1.0f, mode, 10.0f));
    }
};

// Descriptions --------------------------------------------------------------------------------------------------

TEST_F(KeyframedValueTest, RegisteredNamesGiveTheStoredHashes) {
    struct Row {
        MetaClassDescription* type;
        const char* name;
        uint64_t hash;
    };
    const Row rows[] = {
        {Describe<KeyframedValue<Vector3>>(), "KeyframedValue<Vector3>", 0xf6f394af6e4003adull},
        {Describe<SampleOf<Vector3>>(), "KeyframedValue<Vector3>::Sample", 0x6e9b3398f0b327afull},
        {Describe<DCArray<SampleOf<Vector3>>>(), "DCArray<KeyframedValue<Vector3>::Sample>", 0xd6a50a09fea7e4a6ull},
        {Describe<KeyframedValue<int>>(), "KeyframedValue<int>", 0x4492c4cea3c7d14dull},
        {Describe<KeyframedValueInterface>(), "KeyframedValueInterface", 0x7a8562db047d102cull},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.type->mpTypeName, row.name);
        EXPECT_EQ(NameHash(row.name), row.hash) << row.name;
        EXPECT_EQ(row.type->mHash, row.hash) << row.name;
    }
    EXPECT_STREQ(Describe<KeyframedValue<unsigned long long>>()->mpTypeName, "KeyframedValue<unsigned __int64>");
    EXPECT_STREQ(Describe<KeyframedValue<ScriptEnum>>()->mpTypeName, "KeyframedValue<ScriptEnum>");
    EXPECT_STREQ(Describe<AnimatedValueInterface<int>>()->mpTypeName, "AnimatedValueInterface<int>");
}

struct MemberRow {
    const char* name;
    const char* type;
    uint32_t flags;
};

void ExpectMembers(const MetaClassDescription* d, std::initializer_list<MemberRow> rows) {
    const MetaMemberDescription* m = d->mpFirstMember;
    for (const MemberRow& row : rows) {
        ASSERT_NE(m, nullptr) << row.name;
        EXPECT_STREQ(m->mpName, row.name);
        EXPECT_STREQ(m->mpMemberType->mpTypeName, row.type) << row.name;
        EXPECT_EQ(m->mFlags, row.flags) << row.name;
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr) << d->mpTypeName << " has more members";
}

std::set<int> Operations(const MetaClassDescription* d) {
    std::set<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext) ids.insert(op->mId);
    return ids;
}

TEST_F(KeyframedValueTest, DescriptionsHoldTheirMembersFlagsAndOperations) {
    const MetaClassDescription* value = Describe<KeyframedValue<Vector3>>();
    ExpectMembers(value, {{"Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<Vector3>", 0x10},
                          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10},
                          {"mMinVal", "Vector3", 0},
                          {"mMaxVal", "Vector3", 0},
                          {"mSamples", "DCArray<KeyframedValue<Vector3>::Sample>", 0}});
    EXPECT_EQ(Operations(value), std::set<int>{eMetaOpSerializeAsync});
    EXPECT_EQ(value->mClassFlags & ~eClassFlagInitialized, 0u);
    ASSERT_NE(value->mpTypedOps->mpCastToConcreteObject, nullptr);

    ExpectMembers(Describe<KeyframedValue<int>>(),
                  {{"Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<int>", 0x10},
                   {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10},
                   {"mMinVal", "int32", 0},
                   {"mMaxVal", "int32", 0},
                   {"mSamples", "DCArray<KeyframedValue<int>::Sample>", 0}});

    const MetaClassDescription* key = Describe<SampleOf<Vector3>>();
    ExpectMembers(key, {{"mTime", "float", 0},
                        {"mbInterpolateToNextKey", "bool", 0x2000},
                        {"mTangentMode", "int32", 0x40},
                        {"mValue", "Vector3", 0},
                        {"mRecipTimeToNextSample", "float", 0x2021}});
    EXPECT_TRUE(Operations(key).empty());
    EXPECT_EQ(key->mpTypedOps->mpCastToConcreteObject, nullptr);
    std::vector<int> named;
    for (const MetaEnumDescription* e = key->GetMemberDescription("mTangentMode")->mpValues; e != nullptr; e = e->mpNext)
        named.push_back(e->mValue);
    EXPECT_EQ(named, (std::vector<int>{4, 3, 2, 1, 0}));

    const MetaClassDescription* array = Describe<DCArray<SampleOf<Vector3>>>();
    EXPECT_EQ(array->mClassFlags & ~eClassFlagInitialized, uint32_t(eClassFlagContainer));
    ExpectMembers(array, {{"Baseclass_ContainerInterface", "ContainerInterface", 0x10},
                          {"mSize", "int32", 0},
                          {"mCapacity", "int32", 0}});
    EXPECT_EQ(Operations(array), (std::set<int>{eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState,
                                                eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString,
                                                eMetaOpPreloadDependantResources}));

    const MetaClassDescription* editing = Describe<KeyframedValueInterface>();
    EXPECT_EQ(editing->mClassFlags & ~eClassFlagInitialized, 0x2001u);
    EXPECT_EQ(editing->mpFirstMember, nullptr);
    EXPECT_TRUE(Operations(editing).empty());
}

TEST_F(KeyframedValueTest, DescriptionsMakeDefaultKeysAndValues) {
    // A key made through its description: time 0, reciprocal 1, interpolating, undecided, the row's value.
    auto* rotation = static_cast<SampleOf<Quaternion>*>(Describe<SampleOf<Quaternion>>()->New());
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->mTime, 0.0f);
    EXPECT_EQ(rotation->mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(rotation->mbInterpolateToNextKey);
    EXPECT_EQ(rotation->mTangentMode, eTangentUnknown);
    EXPECT_EQ(rotation->mValue.w, 1.0f);
    Describe<SampleOf<Quaternion>>()->Delete(rotation);

    auto* polar = static_cast<KeyframedValue<Polar>*>(Describe<KeyframedValue<Polar>>()->New());
    ASSERT_NE(polar, nullptr);
    EXPECT_EQ(polar->mMinVal.mR, 1.0f);
    EXPECT_EQ(polar->mMaxVal.mR, 1.0f);
    EXPECT_EQ(polar->mSamples.Push_Back()->mValue.mR, 1.0f);
    EXPECT_EQ(KeyframedValue<int>().mMinVal, 0);
    EXPECT_EQ(KeyframedValue<Quaternion>().mMaxVal.w, 1.0f);

    // Cast through the value's description finds the whole object and its own description.
    void* object = polar;
    const MetaClassDescription* type = Describe<KeyframedValueInterface>();
    Describe<KeyframedValue<Polar>>()->CastToConcreteObject(object, type);
    EXPECT_EQ(object, polar);
    EXPECT_EQ(type, Describe<KeyframedValue<Polar>>());
    Describe<KeyframedValue<Polar>>()->Delete(polar);
    Describe<KeyframedValue<Polar>>()->Delete(nullptr);
}

// The animation loader builds values by the type a stored hash names; only animated values may be built.
TEST_F(KeyframedValueTest, DescriptionsAreAnimatedValues) {
    const MetaClassDescription* base = Describe<AnimationValueInterfaceBase>();
    EXPECT_TRUE(Describe<KeyframedValue<Vector3>>()->IsDerivedFrom(base));
    EXPECT_TRUE(Describe<KeyframedValue<ScriptEnum>>()->IsDerivedFrom(base));
    EXPECT_FALSE(Describe<SampleOf<Vector3>>()->IsDerivedFrom(base));
    EXPECT_FALSE(Describe<KeyframedValueInterface>()->IsDerivedFrom(base));

    KeyframedValue<Vector3> value;
    EXPECT_EQ(Describe<KeyframedValue<Vector3>>()->CastToBase(&value, base),
              static_cast<AnimationValueInterfaceBase*>(&value));
}

// Keys and their derived data ----------------------------------------------------------------------------------

TEST_F(KeyframedValueTest, UpdateDerivesReciprocalsOfTheGaps) {
    struct Case {
        std::vector<float> times;
        std::vector<float> reciprocals;
    };
    const Case cases[] = {
        {{0.0f, 0.5f, 0.5f}, {2.0f, 0.0f, 1.0f}},
        {{0.0f, 0.00005f}, {0.0f, 1.0f}},
        {{0.0f, 0.25f}, {4.0f, 1.0f}},
        {{1.0f, 0.5f}, {0.0f, 1.0f}},  // out of order
        {{2.5f}, {1.0f}},
    };
    for (const Case& c : cases) {
        KeyframedValue<Vector3> value;
        for (float t : c.times) {
            auto* key = value.mSamples.Push_Back();
            key->mTime = t;
            key->mRecipTimeToNextSample = 123.0f;
        }
        value.Update();
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(value.mSamples[int(i)].mRecipTimeToNextSample, c.reciprocals[i]) << c.times.size() << " keys, " << i;
    }
    KeyframedValue<Vector3> empty;
    empty.Update();
    EXPECT_EQ(empty.mSamples.mSize, 0);
}

// Added keys land in time order, with their gaps derived and an unsettled tangent made a knot.
TEST_F(KeyframedValueTest, SetValueAddsKeysInTimeOrder) {
    KeyframedValue<float> value;
    EXPECT_TRUE(KeyframedSetValue(value, 2.0f, 20.0f, eTangentStepped));
    EXPECT_TRUE(KeyframedSetValue(value, 1.0f, 10.0f, eTangentUnknown));
    EXPECT_TRUE(KeyframedSetValue(value, 1.00005f, 11.0f, eTangentSmooth));
    ASSERT_EQ(value.mSamples.mSize, 3);
    const float times[] = {1.0f, 1.00005f, 2.0f}, values[] = {10.0f, 11.0f, 20.0f};
    const int modes[] = {eTangentKnot, eTangentSmooth, eTangentStepped};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(value.mSamples[i].mTime, times[i]);
        EXPECT_EQ(value.mSamples[i].mValue, values[i]);
        EXPECT_EQ(value.mSamples[i].mTangentMode, modes[i]);
        EXPECT_TRUE(value.mSamples[i].mbInterpolateToNextKey);
    }
    EXPECT_EQ(value.mSamples[0].mRecipTimeToNextSample, 0.0f) << "a gap of 5e-5 is one instant";
    EXPECT_NEAR(value.mSamples[1].mRecipTimeToNextSample, 1.0f / (2.0f - 1.00005f), 1e-4f);
    EXPECT_EQ(value.mSamples[2].mRecipTimeToNextSample, 1.0f);
}

// Undecided tangents settle by the value type's rule; decided ones stay.
TEST_F(KeyframedValueTest, UpdateSettlesTangentsByTheTypesRule) {
    KeyframedValue<Vector3> vectors;
    KeyframedValue<String> texts;
    KeyframedValue<ScriptEnum> names;
    const int modes[] = {eTangentUnknown, eTangentUnknown, eTangentSmooth, eTangentFlat};
    const bool interpolates[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        vectors.mSamples.Push_Back(Key<Vector3>(float(i), modes[i], Vector3(), interpolates[i]));
        texts.mSamples.Push_Back(Key<String>(float(i), modes[i], String("t"), interpolates[i]));
        names.mSamples.Push_Back(Key<ScriptEnum>(float(i), modes[i], ScriptEnum(), interpolates[i]));
    }
    vectors.Update();
    texts.Update();
    names.Update();
    const int vectorModes[] = {eTangentKnot, eTangentStepped, eTangentSmooth, eTangentFlat};
    const int textModes[] = {eTangentStepped, eTangentStepped, eTangentSmooth, eTangentFlat};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vectors.mSamples[i].mTangentMode, vectorModes[i]) << i;
        EXPECT_EQ(names.mSamples[i].mTangentMode, vectorModes[i]) << i;
        EXPECT_EQ(texts.mSamples[i].mTangentMode, textModes[i]) << i;
    }
}

TEST_F(KeyframedValueTest, EditingInterfaceReadsKeysAndFlags) {
    KeyframedValue<Vector3> value;
    KeyframedValueInterface& editing = value;
    EXPECT_EQ(editing.GetNumSamples(), 0);
    EXPECT_TRUE(value.IsEmptyValue());
    EXPECT_TRUE(value.IsPoseValue());
    EXPECT_EQ(value.GetMinTime(), 1000000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);

    value.mName = Symbol("bone");
    value.mSamples.Push_Back(Key<Vector3>(0.5f, eTangentSmooth, Vector3(1, 2, 3)));
    value.mSamples.Push_Back(Key<Vector3>(2.5f, eTangentFlat, Vector3(4, 5, 6)));
    EXPECT_EQ(editing.GetKeysName(), Symbol("bone"));
    EXPECT_EQ(value.GetMinTime(), 0.5f);
    EXPECT_EQ(value.GetMaxTime(), 2.5f);
    EXPECT_FALSE(value.IsPoseValue());
    EXPECT_EQ(editing.GetSampleData(1), &value.mSamples[1]);
    EXPECT_EQ(editing.GetSampleValue(1), &value.mSamples[1].mValue);
    for (int outside : {-1, 2}) {
        EXPECT_EQ(editing.GetSampleData(outside), nullptr);
        EXPECT_EQ(editing.GetSampleValue(outside), nullptr);
        EXPECT_EQ(editing.GetSampleTime(outside), 0.0f);
        EXPECT_EQ(editing.GetTangentMode(outside), eTangentUnknown);
    }
    EXPECT_EQ(editing.GetSampleTime(1), 2.5f);
    EXPECT_EQ(editing.GetTangentMode(0), eTangentSmooth);
    EXPECT_EQ(editing.GetSampleDataMetaClassDescription(), Describe<SampleOf<Vector3>>());
    EXPECT_EQ(editing.GetSampleValueMetaClassDescription(), Describe<Vector3>());

    value.mFlags = 0x03000000;
    EXPECT_EQ(editing.GetType(), 3);
    editing.SetKeysFlag(0x10);
    EXPECT_TRUE(editing.GetKeysFlag(0x30));
    EXPECT_FALSE(editing.GetKeysFlag(0));
    editing.ClearKeysFlag(0x10);
    EXPECT_FALSE(editing.GetKeysFlag(0x30));
    EXPECT_EQ(value.mFlags, 0x03000000);
    value.mFlags = static_cast<int32_t>(0xFF000000u);
    EXPECT_EQ(editing.GetType(), 255);
}

// Either face reaches the whole object.
TEST_F(KeyframedValueTest, BothFacesActOnTheWholeObject) {
    KeyframedValue<Vector3> value;
    value.mSamples.Push_Back(Key<Vector3>(1.0f, eTangentKnot, Vector3()));
    AnimationValueInterfaceBase& animated = value;
    KeyframedValueInterface& editing = value;
    EXPECT_EQ(animated.GetMetaClassObjPointer(), &value);
    EXPECT_EQ(editing.GetMetaClassObjPointer(), &value);
    EXPECT_EQ(animated.GetMetaClassDescription(), Describe<KeyframedValue<Vector3>>());
    EXPECT_EQ(editing.GetMetaClassDescription(), Describe<KeyframedValue<Vector3>>());
    EXPECT_EQ(animated.GetMinTime(), 1.0f);
    EXPECT_TRUE(animated.IsPoseValue());
    EXPECT_EQ(animated.GetValueClassDescription(), Describe<Vector3>());
    EXPECT_EQ(AnimatedValueInterface<int>().GetValueClassDescription(), GetMetaClassDescription_int32());

    // The clone is deleted through the base face: the whole object goes.
    AnimationValueInterfaceBase* clone = animated.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetMetaClassObjPointer(),
              static_cast<KeyframedValue<Vector3>*>(static_cast<AnimatedValueInterface<Vector3>*>(clone)));
    delete clone;
}

// Through the typed base's description: a keyframed value reached by its typed face casts to the whole value,
// and a copy of a bare typed value keeps the whole flag word.
TEST_F(KeyframedValueTest, TypedBaseDescriptionReachesTheWholeValue) {
    KeyframedValue<Vector3> value;
    const MetaClassDescription* typed = Describe<AnimatedValueInterface<Vector3>>();
    void* object = static_cast<AnimatedValueInterface<Vector3>*>(&value);
    const MetaClassDescription* type = typed;
    typed->CastToConcreteObject(object, type);
    EXPECT_EQ(object, &value);
    EXPECT_EQ(type, Describe<KeyframedValue<Vector3>>());

    AnimatedValueInterface<Vector3> bare;
    bare.mFlags = 0x03010000;
    bare.mName = Symbol("x");
    alignas(AnimatedValueInterface<Vector3>) unsigned char storage[sizeof(AnimatedValueInterface<Vector3>)];
    typed->CopyConstruct(storage, &bare);
    auto* copy = reinterpret_cast<AnimatedValueInterface<Vector3>*>(storage);
    EXPECT_EQ(copy->mFlags, 0x03010000);
    EXPECT_EQ(copy->mName, Symbol("x"));
    typed->Destroy(copy);
}

// A copy holds its own references: each handle it copies counts once, and destroying the copy gives them back.
TEST_F(KeyframedValueTest, CloneCopiesEveryKeyAndCountsHandles) {
    const MetaClassDescription* type = Describe<Animation>();
    HandleObjectInfo* a = HandleObjectInfo::Alloc(ResourceAddress(Symbol("a.anm")), type, nullptr);
    HandleObjectInfo* b = HandleObjectInfo::Alloc(ResourceAddress(Symbol("b.anm")), type, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Handle<Animation> holdA(a);
    Handle<Animation> holdB(b);
    {
        KeyframedValue<Handle<Animation>> track;
        track.mName = Symbol("texture");
        track.mFlags = 0x05010000;
        track.mSamples.Push_Back(Key<Handle<Animation>>(0.0f, eTangentStepped, holdA));
        track.mSamples.Push_Back(Key<Handle<Animation>>(1.0f, eTangentKnot, holdB));
        track.mSamples.Push_Back(Key<Handle<Animation>>(2.0f, eTangentKnot, holdA));
        track.mMinVal = holdB;
        EXPECT_EQ(a->mHandleCount.load(), 3);
        EXPECT_EQ(b->mHandleCount.load(), 3);

        AnimationValueInterfaceBase* clone = track.Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(a->mHandleCount.load(), 5);
        EXPECT_EQ(b->mHandleCount.load(), 5);
        auto* copy = static_cast<KeyframedValue<Handle<Animation>>*>(
            static_cast<AnimatedValueInterface<Handle<Animation>>*>(clone));
        EXPECT_EQ(copy->mName, track.mName);
        EXPECT_EQ(copy->mFlags, 0x05010000);
        ASSERT_EQ(copy->mSamples.mSize, 3);
        EXPECT_EQ(copy->mSamples[1].mValue.GetHandleObjectInfo(), b);
        EXPECT_EQ(copy->mSamples[2].mTangentMode, eTangentKnot);
        delete clone;
        EXPECT_EQ(a->mHandleCount.load(), 3);
        EXPECT_EQ(b->mHandleCount.load(), 3);

        KeyframedValue<Handle<Animation>> assigned;
        assigned = track;
        const KeyframedValue<Handle<Animation>>& same = assigned;  // a self-assignment
        assigned = same;
        EXPECT_EQ(a->mHandleCount.load(), 5);
        EXPECT_EQ(assigned.mSamples.mSize, 3);
    }
    EXPECT_EQ(a->mHandleCount.load(), 1);
    EXPECT_EQ(b->mHandleCount.load(), 1);
}

// Key arrays -------------------------------------------------------------------------------------------------------

TEST_F(KeyframedValueTest, KeyArraysGrowCountAndStore) {
    DCArray<SampleOf<Vector3>> keys;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        keys.Push_Back();
        capacities.push_back(keys.mCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(keys[8].mTangentMode, eTangentUnknown);
    EXPECT_EQ(keys[8].mRecipTimeToNextSample, 1.0f);

    DCArray<SampleOf<Vector3>> one;
    one.Push_Back(Key<Vector3>(0.0f, eTangentKnot, Vector3(4, 2, 0)));
    Meta::ObjectState state;
    EXPECT_EQ(PerformMetaOperation(&one, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, &state),
              eMetaOpResultSuccess);
    EXPECT_EQ(state.mStateValue, 0xe811eca2u);

    DCArray<SampleOf<Vector3>> two;
    two.Push_Back(Key<Vector3>(0.0f, eTangentKnot, Vector3(0, 0, 0)));
    two.Push_Back(Key<Vector3>(2.0f, eTangentKnot, Vector3(4, 2, 0)));
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { EXPECT_EQ(Serialize(two, out), eMetaOpResultSuccess); }));
    EXPECT_EQ(Body(in), Hex("02000000 00000000 31 02000000 00000000 00000000 00000000"
                            "00000040 31 02000000 00008040 00000040 00000000"));
}

// Storing and loading ------------------------------------------------------------------------------------------------

TEST_F(KeyframedValueTest, WritesTheMemberwiseLayout) {
    KeyframedValue<float> value;
    FillFloatExample(value);
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { EXPECT_EQ(Serialize(value, out), eMetaOpResultSuccess); }));
    EXPECT_EQ(Body(in), Hex("14000000 10000000 0000000000000000 00000000 00000000 00002041 22000000 02000000"
                            "00000000 31 02000000 00000000 0000803f 31 02000000 00002041"));
}

// The direct read keeps the stored tangents and derives the reciprocals; JSON goes through Update.
TEST_F(KeyframedValueTest, DirectReadKeepsStoredTangentsWhileJsonSettlesThem) {
    KeyframedValue<float> value;
    FillFloatExample(value, eTangentUnknown);
    value.mName = Symbol("alpha");
    value.mFlags = 0x05000000;
    value.mSamples.Push_Back(Key<float>(1.00001f, eTangentUnknown, 11.0f));

    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { EXPECT_EQ(Serialize(value, out), eMetaOpResultSuccess); }));
    KeyframedValue<float> direct;
    ASSERT_EQ(Serialize(direct, in), eMetaOpResultSuccess);
    EXPECT_EQ(direct.mName, Symbol("alpha"));
    EXPECT_EQ(direct.mFlags, 0x05000000);
    EXPECT_EQ(direct.mMaxVal, 10.0f);
    ASSERT_EQ(direct.mSamples.mSize, 3);
    const float reciprocals[] = {1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(direct.mSamples[i].mTangentMode, eTangentUnknown) << i;
        EXPECT_EQ(direct.mSamples[i].mRecipTimeToNextSample, reciprocals[i]) << i;
        EXPECT_EQ(direct.mSamples[i].mValue, value.mSamples[i].mValue) << i;
    }

    Ptr<DataStream> document = DataStreamFactory::CreateMemoryStream(Symbol("keyframed.json"), 0x1000, nullptr);
    {
        MetaStream_JSON out(MetaStream_JSON::eJSONMode_StreamData);
        ASSERT_TRUE(out.Attach(document, eMetaStream_Write, MetaStreamParams{}));
        EXPECT_EQ(Serialize(value, out), eMetaOpResultSuccess);
        out.Close();
    }
    std::vector<uint8_t> text = AllBytes(document);
    MetaStream_JSON json(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(json.Attach(DataStreamFactory::CreateMemoryStream(Symbol("keyframed-in.json"), text.data(), text.size()),
                            eMetaStream_Read, MetaStreamParams{}));
    KeyframedValue<float> settled;
    ASSERT_EQ(Serialize(settled, json), eMetaOpResultSuccess);
    ASSERT_EQ(settled.mSamples.mSize, 3);
    EXPECT_EQ(settled.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(settled.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(settled.mSamples[1].mRecipTimeToNextSample, 0.0f);
    EXPECT_EQ(settled.mMaxVal, 10.0f);
}

// A value type stored in a block has a block size before each bound and each key's value.
TEST_F(KeyframedValueTest, BlockedValuesCarryBlockSizes) {
    KeyframedValue<Transform> value;
    value.mMaxVal = Transform(Quaternion(0, 0, 1, 0), Vector3(1, 2, 3));
    for (int i = 0; i < 3; ++i)
        value.mSamples.Push_Back(Key<Transform>(float(i), eTangentSmooth, Transform(Quaternion(), Vector3(float(i), 0, 0))));
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { EXPECT_EQ(Serialize(value, out), eMetaOpResultSuccess); }));
    const std::vector<uint8_t> body = Body(in);
    // 20 bytes of name and flags; each bound and each key's value: a block size, then the transform.
    uint32_t firstBound = 0;
    std::memcpy(&firstBound, body.data() + 20, 4);
    const size_t stored = firstBound;  // the block counts itself
    ASSERT_GE(stored, 4u + 28u);
    EXPECT_EQ(body.size(), 20 + 2 * stored + 8 + 3 * (9 + stored));
    uint32_t keyValueBlock = 0;
    std::memcpy(&keyValueBlock, body.data() + 20 + 2 * stored + 8 + 9, 4);
    EXPECT_EQ(keyValueBlock, firstBound);

    MetaStream again;
    ASSERT_TRUE(Roundtrip(again, [&](MetaStream& out) { Serialize(value, out); }));
    KeyframedValue<Transform> read;
    ASSERT_EQ(Serialize(read, again), eMetaOpResultSuccess);
    EXPECT_EQ(read.mMaxVal.mTrans.z, 3.0f);
    EXPECT_EQ(read.mMaxVal.mRot.z, 1.0f);
    ASSERT_EQ(read.mSamples.mSize, 3);
    EXPECT_EQ(read.mSamples[2].mValue.mTrans.x, 2.0f);
    EXPECT_EQ(read.mSamples[1].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(read.mSamples[1].mTangentMode, eTangentSmooth);
}

// Damage: counts the bytes cannot hold, keys cut short, an empty count.
TEST_F(KeyframedValueTest, DirectReadRefusesDamage) {
    const MetaClassDescription* floats = Describe<KeyframedValue<float>>();
    const std::vector<uint8_t> header = Hex("14000000 10000000 0000000000000000 00000000 00000000 00002041 22000000");
    auto withTail = [&](const char* tail) {
        std::vector<uint8_t> body = header;
        const std::vector<uint8_t> more = Hex(tail);
        body.insert(body.end(), more.begin(), more.end());
        return body;
    };
    struct Case {
        const char* tail;
        MetaOpResult result;
        int keys;
    };
    const Case cases[] = {
        {"ffffff7f 0000000000000000", eMetaOpResultFailure, 0},             // 0x7FFFFFFF keys in 8 bytes
        {"00000000", eMetaOpResultSuccess, 0},                              // no keys
        {"feffffff", eMetaOpResultSuccess, 0},                              // a negative count
        {"02000000 00000000 31 02000000 00000000 0000803f 31", eMetaOpResultFailure, 0},  // two keys in 18 bytes
        {"02000000 00000000 31 02000000 00000000 0000803f 31 02000000 00002041", eMetaOpResultSuccess, 2},
    };
    for (const Case& c : cases) {
        MetaStream in;
        ASSERT_TRUE(StreamOf(in, {floats}, withTail(c.tail)));
        KeyframedValue<float> value;
        EXPECT_EQ(Serialize(value, in), c.result) << c.tail;
        EXPECT_EQ(value.mSamples.mSize, c.keys) << c.tail;
        EXPECT_LE(value.mSamples.mCapacity, 2) << c.tail;
        if (c.keys > 0) {
            EXPECT_EQ(value.mSamples[c.keys - 1].mRecipTimeToNextSample, 1.0f) << c.tail;
        }
        EXPECT_EQ(value.mMaxVal, 10.0f) << c.tail;
    }

    // A key whose text runs past the end: the read stops there, keeping the keys before it.
    MetaStream cut;
    ASSERT_TRUE(StreamOf(cut, {Describe<KeyframedValue<String>>()},
                         Hex("14000000 10000000 0000000000000000 00000000 08000000 00000000 08000000 00000000"
                             "2e000000 02000000 00000000 31 01000000 09000000 01000000 61"
                             "0000803f 31 01000000 0c000000 64000000 6262626262")));
    KeyframedValue<String> texts;
    EXPECT_EQ(Serialize(texts, cut), eMetaOpResultFailure);
    ASSERT_EQ(texts.mSamples.mSize, 1);
    EXPECT_STREQ(texts.mSamples[0].mValue.c_str(), "a");
    EXPECT_EQ(texts.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_FALSE(cut.GetErrors().empty());

    // Cut inside the name: nothing is read past the end.
    MetaStream shortStream;
    ASSERT_TRUE(StreamOf(shortStream, {floats}, Hex("14000000 10000000 00000000")));
    KeyframedValue<float> value;
    EXPECT_EQ(Serialize(value, shortStream), eMetaOpResultFailure);
    EXPECT_EQ(value.mSamples.mSize, 0);
}

// Keys whose stored form differs from the usual one (the older four-byte bool, a member block with more in
// it) are read as the value type's own reading would, and the keys after them as usual.
TEST_F(KeyframedValueTest, DirectReadTakesUnusualKeysTheLongWay) {
    struct Bytes {
        std::vector<uint8_t> data;
        Bytes& U32(uint32_t v) {
            for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
            return *this;
        }
        Bytes& F(float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            return U32(v);
        }
        Bytes& B(uint8_t b) {
            data.push_back(b);
            return *this;
        }
        // A transform: its block, the rotation's block (with `extra` bytes more in it), rotation, translation.
        Bytes& Transform(float x, uint32_t extra = 0) {
            U32(36 + extra).U32(20 + extra).F(0).F(0).F(0).F(1);
            for (uint32_t i = 0; i < extra; ++i) B(0xEE);
            return F(x).F(0).F(0);
        }
    };
    Bytes floats;
    floats.U32(20).U32(16).U32(0).U32(0).U32(0).F(0).F(10).U32(0);
    floats.U32(3).F(0).B('1').U32(2).F(0);
    floats.F(1).U32(1).U32(3).F(5);  // the older bool form: four bytes, true
    floats.F(2).B('0').U32(1).F(7);
    MetaStream in;
    ASSERT_TRUE(StreamOf(in, {Describe<KeyframedValue<float>>()}, floats.data));
    KeyframedValue<float> value;
    ASSERT_EQ(Serialize(value, in), eMetaOpResultSuccess);
    ASSERT_EQ(value.mSamples.mSize, 3);
    EXPECT_TRUE(value.mSamples[1].mbInterpolateToNextKey);
    EXPECT_EQ(value.mSamples[1].mTangentMode, eTangentSmooth);
    EXPECT_EQ(value.mSamples[1].mValue, 5.0f);
    EXPECT_FALSE(value.mSamples[2].mbInterpolateToNextKey);
    EXPECT_EQ(value.mSamples[2].mValue, 7.0f);
    EXPECT_EQ(value.mSamples[0].mRecipTimeToNextSample, 1.0f);

    Bytes transforms;
    transforms.U32(20).U32(16).U32(0).U32(0).U32(0).Transform(0).Transform(0).U32(0);
    transforms.U32(3);
    transforms.F(0).B('1').U32(2).Transform(1);
    transforms.F(0.5f).B('1').U32(2).Transform(2, 8);
    transforms.F(1).B('1').U32(2).Transform(3);
    MetaStream blocks;
    ASSERT_TRUE(StreamOf(blocks, {Describe<KeyframedValue<Transform>>(), Describe<Transform>()}, transforms.data));
    KeyframedValue<Transform> moved;
    ASSERT_EQ(Serialize(moved, blocks), eMetaOpResultSuccess);
    ASSERT_EQ(moved.mSamples.mSize, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(moved.mSamples[i].mValue.mTrans.x, float(i + 1)) << i;
        EXPECT_EQ(moved.mSamples[i].mValue.mRot.w, 1.0f) << i;
    }
    EXPECT_EQ(moved.mSamples[0].mRecipTimeToNextSample, 2.0f);
    EXPECT_EQ(blocks.GetBytesLeftToRead(), 0u);
}

TEST_F(KeyframedValueTest, BoundsCodesRoundTrip) {
    struct Case {
        uint32_t code;
        int bits;
        float range;
        float bound;
    };
    const Case decoded[] = {
        {15, 4, 1.0f, 1.0f}, {5, 4, 1.0f, 1.0f / 3.0f}, {0, 4, 2.0f, 0.0f}, {255, 8, 7.5f, 7.5f},
        {0xFFFFFFFFu, 32, 3.0f, 3.0f}, {31, 4, 1.0f, 1.0f},  // code bits above the width are masked
    };
    for (const Case& c : decoded)
        EXPECT_FLOAT_EQ(DecompressBounds(c.code, c.bits, c.range), c.bound) << c.code << " " << c.bits;

    struct Encode {
        float value;
        int bits;
        float range;
        uint32_t code;
    };
    const Encode encoded[] = {
        {0.3f, 4, 1.0f, 5},           {1.0f, 4, 1.0f, 15},     {2.0f, 4, 1.0f, 15},
        {0.0f, 4, 1.0f, 0},           {0.5f, 4, 0.0f, 15},     {0.0f, 4, 0.0f, 0},
        {-1.0f, 4, 1.0f, 15},         {0.7f, 32, 0.0f, 0xFFFFFFFFu},
    };
    for (const Encode& e : encoded)
        EXPECT_EQ(CompressBounds(e.value, e.bits, e.range), e.code) << e.value << " " << e.bits << " " << e.range;
    // Any value within the range: the smallest code whose bound is not below it (while the codes' bounds are
    // apart in single precision).
    for (int bits : {3, 12}) {
        for (float value : {0.0f, 0.001f, 0.2f, 0.61f, 0.99999f, 2.5f}) {
            const float range = 2.5f;
            const uint32_t code = CompressBounds(value, bits, range);
            EXPECT_GE(DecompressBounds(code, bits, range), value) << bits << " " << value;
            if (code > 0) {
                EXPECT_LT(DecompressBounds(code - 1, bits, range), value) << bits << " " << value;
            }
        }
    }
}

}  // namespace keyframed_value_test

namespace {

// Two threads that ask for a value type's descriptions first get the same, complete records.
TEST(KeyframedValueRegistration, FirstUseFromTwoThreadsBuildsOneRecord) {
    std::atomic<bool> go{false};
    MetaClassDescription* seen[2] = {};
    auto ask = [&](int i) {
        while (!go.load()) std::this_thread::yield();
        seen[i] = MetaClassDescription_Typed<KeyframedValue<Symbol>>::GetMetaClassDescription();
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    go = true;
    first.join();
    second.join();
    ASSERT_EQ(seen[0], seen[1]);
    int members = 0;
    for (const MetaMemberDescription* m = seen[0]->mpFirstMember; m != nullptr; m = m->mpNextMember) ++members;
    EXPECT_EQ(members, 5);
    EXPECT_STREQ(seen[0]->GetMemberDescription("mMinVal")->mpMemberType->mpTypeName, "Symbol");
}

}  // namespace
