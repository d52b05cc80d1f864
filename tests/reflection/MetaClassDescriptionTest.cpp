#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DescriptionListSnapshot.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace {

uint64_t HashOf(const char* internalName) {
    return CRC64_CaseInsensitive(0, internalName);
}

struct DescBase {
    static constexpr auto kMetaTypeName = MetaName{"DescTestBase"};
    int32_t mBaseValue = 7;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaMemberDescription value;
        value.mpName = "mBaseValue";
        value.mOffset = META_MEMBER_OFFSET(DescBase, mBaseValue);
        value.mpMemberType = GetMetaClassDescription_int32();
        d->AddMember(&value);
    }
};

struct DescOther {
    static constexpr auto kMetaTypeName = MetaName{"DescTestOther"};
    int32_t mOther = 0;
};

struct DescDerived : DescOther, DescBase {
    static constexpr auto kMetaTypeName = MetaName{"class DescTest Derived"};
    float mScale;  // no constructor of its own: New and Construct zero it
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaMemberDescription other, base, scale;
        other.mpName = "Baseclass_DescTestOther";
        other.mFlags = eMemberFlagBaseClass;
        other.mOffset = int32_t(
            reinterpret_cast<uintptr_t>(static_cast<DescOther*>(reinterpret_cast<DescDerived*>(64))) - 64);
        other.mpMemberType = MetaClassDescription_Typed<DescOther>::GetMetaClassDescription();
        base.mpName = "Baseclass_DescTestBase";
        base.mFlags = eMemberFlagBaseClass;
        base.mOffset = int32_t(
            reinterpret_cast<uintptr_t>(static_cast<DescBase*>(reinterpret_cast<DescDerived*>(64))) - 64);
        base.mpMemberType = MetaClassDescription_Typed<DescBase>::GetMetaClassDescription();
        scale.mpName = "mScale";
        scale.mOffset = META_MEMBER_OFFSET(DescDerived, mScale);
        scale.mpMemberType = GetMetaClassDescription_float();
        d->AddMember(&other);
        d->AddMember(&base);
        d->AddMember(&scale);
        d->mClassFlags |= 0x4 | eClassFlagNoObjectState;
    }
};

template <int N>
struct Resource {
    static constexpr auto kMetaTypeName = MetaName{"DescTestResource<"} + MetaValueName<N>() + MetaName{">"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static const char* const kExtensions[] = {"Scene", "prop", "d3dtx"};
        d->mpExtension = kExtensions[N];
    }
};

struct DescTestSoundData {
    static constexpr auto kMetaTypeName = MetaName{"SoundData"};
};

// A class reached through its base: the six-slot table finds the most derived object.
struct Shape {
    static constexpr auto kMetaTypeName = MetaName{"DescTestShape"};
    virtual ~Shape() = default;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        d->mpTypedOps = MetaClassDescription_Typed<Shape>::GetVirtualVTable();
    }
};
struct Padding {  // polymorphic too, so that it, not Shape, comes first in Circle
    virtual ~Padding() = default;
    int64_t mPad = 1;
};
struct Circle : Padding, Shape {
    static constexpr auto kMetaTypeName = MetaName{"DescTestCircle"};
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<Circle>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }
};
MetaClassDescription* Shape::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Shape>::GetMetaClassDescription();
}

TEST(MetaClassDescription, RegistrationRecordsNameHashSizeMembersAndFlags) {
    MetaClassDescription* d = MetaClassDescription_Typed<DescDerived>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "class DescTest Derived");
    EXPECT_EQ(d->mHash, HashOf("DescTestDerived"));
    EXPECT_EQ(d->mClassSize, sizeof(DescDerived));
    EXPECT_EQ(d->mClassFlags.load(), 0x4u | eClassFlagNoObjectState | eClassFlagInitialized);
    ASSERT_NE(d->GetMemberDescription("mScale"), nullptr);
    EXPECT_EQ(d->GetMemberDescription("mScale")->mpHostClass, d);
    EXPECT_EQ(d->GetMemberDescription("mscale"), nullptr);  // member names are case-sensitive
    EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_DescTestOther");
    EXPECT_STREQ(d->mpFirstMember->mpNextMember->mpNextMember->mpName, "mScale");
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(d->mHash), d);
    EXPECT_EQ(MetaClassDescription_Typed<DescDerived>::GetMetaClassDescription(), d);
}

TEST(MetaClassDescription, IntrinsicsHaveFixedNamesSizesAndNoBlock) {
    struct Case {
        MetaClassDescription* d;
        const char* name;
        uint32_t size;
    };
    const Case cases[] = {
        {GetMetaClassDescription_bool(), "bool", 1},     {GetMetaClassDescription_int8(), "int8", 1},
        {GetMetaClassDescription_uint8(), "uint8", 1},   {GetMetaClassDescription_int16(), "int16", 2},
        {GetMetaClassDescription_uint16(), "uint16", 2}, {GetMetaClassDescription_int32(), "int32", 4},
        {GetMetaClassDescription_uint32(), "uint32", 4}, {GetMetaClassDescription_int64(), "int64", 8},
        {GetMetaClassDescription_uint64(), "uint64", 8}, {GetMetaClassDescription_float(), "float", 4},
        {GetMetaClassDescription_double(), "double", 8},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.d->mpTypeName, c.name);
        EXPECT_EQ(c.d->mHash, HashOf(c.name)) << c.name;
        EXPECT_EQ(c.d->mClassSize, c.size) << c.name;
        EXPECT_EQ(c.d->mClassFlags.load(), eClassFlagNoBlock | eClassFlagInitialized) << c.name;
        EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(c.d->mHash), c.d) << c.name;
    }
    EXPECT_EQ(MetaClassDescription_Typed<long long>::GetMetaClassDescription(),
              GetMetaClassDescription_int64());
    EXPECT_EQ(MetaClassDescription_Typed<char>::GetMetaClassDescription(), GetMetaClassDescription_int8());
    EXPECT_EQ(MetaClassDescription_Typed<uint64_t>::GetMetaClassDescription(),
              GetMetaClassDescription_uint64());
    int32_t* number = static_cast<int32_t*>(GetMetaClassDescription_int32()->New());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(*number, 0);
    GetMetaClassDescription_int32()->Delete(number);
}

TEST(MetaClassDescription, StringRegistersUnderItsNameWithABlock) {
    MetaClassDescription* d = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "String");
    EXPECT_EQ(d->mClassFlags.load(), uint32_t(eClassFlagInitialized));
    EXPECT_EQ(d->mClassSize, sizeof(String));
    // Hashes ignore case: "STRING" finds it.
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("STRING")), d);
    Symbol symbol;
    d->GetDescriptionSymbol(symbol);
    EXPECT_EQ(symbol, Symbol("string"));
    EXPECT_STREQ(d->GetToolDescriptionName().c_str(), "String");

    String source("some text that does not fit inline");
    auto* copy = static_cast<String*>(d->New());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->empty());
    d->Destroy(copy);
    d->CopyConstruct(copy, &source);
    EXPECT_STREQ(copy->c_str(), source.c_str());
    d->Delete(copy);
}

TEST(MetaClassDescription, ToolNameAndMemberLookupByString) {
    MetaClassDescription* d = MetaClassDescription_Typed<DescDerived>::GetMetaClassDescription();
    EXPECT_STREQ(d->GetToolDescriptionName().c_str(), "DescTestDerived");
    EXPECT_EQ(d->GetMemberDescription(String("mScale")), d->GetMemberDescription("mScale"));
    MetaClassDescription bare{};
    EXPECT_STREQ(bare.GetToolDescriptionName().c_str(), "");
}

TEST(MetaClassDescription, ObjectFunctions) {
    MetaClassDescription* d = MetaClassDescription_Typed<DescDerived>::GetMetaClassDescription();
    auto* made = static_cast<DescDerived*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mScale, 0.0f);
    EXPECT_EQ(made->mBaseValue, 7);
    made->mScale = 2.5f;
    alignas(DescDerived) unsigned char storage[sizeof(DescDerived)];
    d->CopyConstruct(storage, made);
    EXPECT_EQ(reinterpret_cast<DescDerived*>(storage)->mScale, 2.5f);
    d->Destroy(storage);
    d->Delete(made);
    d->Delete(nullptr);
    d->Destroy(nullptr);

    MetaClassDescription bare{};
    EXPECT_EQ(bare.New(), nullptr);
    bare.Delete(storage);  // no table: nothing happens
}

TEST(MetaClassDescription, CastToConcreteObjectFindsTheMostDerivedObject) {
    MetaClassDescription* shape = MetaClassDescription_Typed<Shape>::GetMetaClassDescription();
    ASSERT_NE(shape->mpTypedOps->mpCastToConcreteObject, nullptr);
    EXPECT_EQ(MetaClassDescription_Typed<DescBase>::GetVTable()->mpCastToConcreteObject, nullptr);
    Circle circle;
    void* obj = static_cast<Shape*>(&circle);
    ASSERT_NE(obj, static_cast<void*>(&circle));
    const MetaClassDescription* type = shape;
    shape->CastToConcreteObject(obj, type);
    EXPECT_EQ(obj, static_cast<void*>(&circle));
    EXPECT_EQ(type, MetaClassDescription_Typed<Circle>::GetMetaClassDescription());
    Shape* made = static_cast<Shape*>(shape->New());
    ASSERT_NE(made, nullptr);
    shape->Delete(made);
}

TEST(MetaClassDescription, DerivationAndCastToBase) {
    MetaClassDescription* derived = MetaClassDescription_Typed<DescDerived>::GetMetaClassDescription();
    MetaClassDescription* base = MetaClassDescription_Typed<DescBase>::GetMetaClassDescription();
    MetaClassDescription* other = MetaClassDescription_Typed<DescOther>::GetMetaClassDescription();
    EXPECT_TRUE(derived->IsDerivedFrom(derived));
    EXPECT_TRUE(derived->IsDerivedFrom(base));
    EXPECT_FALSE(derived->IsDerivedFrom(nullptr));
    EXPECT_FALSE(base->IsDerivedFrom(derived));
    EXPECT_FALSE(base->IsDerivedFrom(GetMetaClassDescription_int32()));  // a plain member is no base

    DescDerived object;
    EXPECT_EQ(derived->CastToBase(&object, derived), &object);
    EXPECT_EQ(derived->CastToBase(&object, base), static_cast<DescBase*>(&object));
    EXPECT_EQ(derived->CastToBase(&object, other), static_cast<DescOther*>(&object));
    EXPECT_EQ(base->CastToBase(&object.mBaseValue, derived), nullptr);
}

TEST(MetaClassDescription, LookupByExtensionIgnoresCaseAndFallsBackForSound) {
    MetaClassDescription* scene = MetaClassDescription_Typed<Resource<0>>::GetMetaClassDescription();
    MetaClassDescription* prop = MetaClassDescription_Typed<Resource<1>>::GetMetaClassDescription();
    MetaClassDescription* sound = MetaClassDescription_Typed<DescTestSoundData>::GetMetaClassDescription();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("scene"), scene);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("SCENE"), scene);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("PrOp"), prop);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("vox"), sound);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("VOX"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("sceneX"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension(""), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension(nullptr), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(HashOf("no such type")), nullptr);
}

TEST(MetaClassDescription, LookupMovesTheHitToTheHeadAndKeepsTheOthersInOrder) {
    MetaClassDescription* a = MetaClassDescription_Typed<Resource<0>>::GetMetaClassDescription();
    MetaClassDescription_Typed<Resource<1>>::GetMetaClassDescription();
    MetaClassDescription_Typed<Resource<2>>::GetMetaClassDescription();
    std::vector<MetaClassDescription*> before = DescriptionListSnapshot();
    ASSERT_NE(before.front(), a);  // newer descriptions come first

    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(a->mHash), a);
    std::vector<MetaClassDescription*> expected{a};
    for (MetaClassDescription* d : before) {
        if (d != a) expected.push_back(d);
    }
    EXPECT_EQ(DescriptionListSnapshot(), expected);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(a->mHash), a);
    EXPECT_EQ(DescriptionListSnapshot(), expected);

    // Inserting a registered description again does not relink it (the last one would close a ring).
    MetaClassDescription* last = expected.back();
    last->Insert();
    EXPECT_EQ(DescriptionListSnapshot(), expected);
}

}  // namespace
