#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/text/Symbol.h"
#include "foundation/text/CRC64.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaTypeName.h"
#include "reflection/TypeNames.h"

namespace {

// Stand-ins for engine templates, named the way the engine's templates name themselves.
template <class T>
struct TestArray {};
template <class T, int N>
struct TestFixedArray {};
template <class K, class V, class Cmp = std::less<K>>
struct TestMap {};
template <class T>
struct TestKeyframed {
    struct Sample {
        static constexpr auto kMetaTypeName = MetaTypeName<TestKeyframed<T>>::value + MetaName{"::Sample"};
    };
};
struct TestSymbol {};

}  // namespace

template <class T>
struct MetaTypeName<TestArray<T>> {
    static constexpr auto value = MetaName{"DCArray<"} + MetaTypeName<T>::value + MetaName{">"};
};
template <class T, int N>
struct MetaTypeName<TestFixedArray<T, N>> {
    static constexpr auto value =
        MetaName{"SArray<"} + MetaTypeName<T>::value + MetaName{","} + MetaValueName<N>() + MetaName{">"};
};
template <class K, class V, class Cmp>
struct MetaTypeName<TestMap<K, V, Cmp>> {
    static constexpr auto value = MetaName{"Map<"} + MetaTypeName<K>::value + MetaName{","} +
                                  MetaTypeName<V>::value + MetaName{","} + MetaTypeName<Cmp>::value +
                                  MetaName{">"};
};
template <class T>
struct MetaTypeName<TestKeyframed<T>> {
    static constexpr auto value = MetaName{"KeyframedValue<"} + MetaTypeName<T>::value + MetaName{">"};
};
DEFINE_META_TYPE_NAME_AS(TestSymbol, "Symbol");

namespace {

std::string Internal(const char* name) {
    char buffer[kTypeNameBufferSize];
    MakeInternalTypeName(name, buffer, sizeof(buffer));
    return buffer;
}

TEST(MetaTypeName, ComposesNamesAsTheDecoderSpellsThem) {
    struct Case {
        const char* composed;
        const char* encoded;  // the same type as the decoder meets it
    };
    const Case cases[] = {
        {GetMetaTypeName<TestArray<int>>(), "7DCArrayIiE"},
        {GetMetaTypeName<TestFixedArray<unsigned int, 3>>(), "6SArrayIjLi3EE"},
        {GetMetaTypeName<TestKeyframed<uint64_t>::Sample>(), "N14KeyframedValueIyE6SampleE"},
        {GetMetaTypeName<TestMap<TestSymbol, float>>(), "3MapI6SymbolfNSt3__14lessIS0_EEE"},
        {GetMetaTypeName<TestArray<const char*>>(), "7DCArrayIPKcE"},
        {GetMetaTypeName<TestArray<TestArray<long long>>>(), "7DCArrayIS_IxEE"},
    };
    for (const Case& c : cases) {
        const char* decoded = Demangle(c.encoded);
        ASSERT_NE(decoded, nullptr) << c.encoded;
        EXPECT_STREQ(c.composed, decoded);
    }
    EXPECT_EQ(Internal(GetMetaTypeName<TestFixedArray<unsigned int, 3>>()), "SArray<unsignedint,3>");
    EXPECT_EQ(Internal(GetMetaTypeName<TestMap<TestSymbol, float>>()), "Map<Symbol,float,less<Symbol>>");
}

TEST(MetaTypeName, HashesAreTheSymbolsOfTheInternalNames) {
    EXPECT_EQ(Symbol(Internal(GetMetaTypeName<TestArray<int>>()).c_str()).mCrc64, 10202125732244879276ull);
    EXPECT_EQ(Symbol(Internal(GetMetaTypeName<TestFixedArray<unsigned int, 3>>()).c_str()).mCrc64,
              5708042222413813035ull);
}

// Registration takes a type's hash from its name while compiling; a description made from a name at run time
// (Initialize) must get the same hash, or lookups from stored data would miss one of them.
TEST(MetaTypeName, CompiledHashesEqualTheRunTimeHashOfTheInternalName) {
    struct Case {
        uint64_t compiled;
        const char* name;
    };
    const Case cases[] = {
        {MetaRegistration::InternalNameHash(MetaName{""}), ""},
        {MetaRegistration::InternalNameHash(MetaName{"Vector3"}), "Vector3"},
        {MetaRegistration::InternalNameHash(MetaName{"KeyframedValue<unsigned __int64>::Sample"}),
         "KeyframedValue<unsigned __int64>::Sample"},
        {MetaRegistration::InternalNameHash(MetaName{"Map<String,Set<Symbol,std::less<Symbol>>,std::less<String>>"}),
         "Map<String,Set<Symbol,std::less<Symbol>>,std::less<String>>"},
        {MetaRegistration::InternalNameHash(MetaName{"class  Foo::Bar< struct X , enum E >"}),
         "class  Foo::Bar< struct X , enum E >"},
        // Each word goes in a pass of its own, in a fixed order: a removal can make a later word whole.
        {MetaRegistration::InternalNameHash(MetaName{"sclass truct A"}), "sclass truct A"},
        {MetaRegistration::InternalNameHash(MetaName{"struct class B"}), "struct class B"},
        {MetaRegistration::InternalNameHash(MetaName{"stclass d::C"}), "stclass d::C"},
        // The end of the text cuts a word short.
        {MetaRegistration::InternalNameHash(MetaName{"D class"}), "D class"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.compiled, CRC64_CaseInsensitive(0, Internal(c.name).c_str())) << c.name;
        MetaClassDescription description{};
        description.Initialize(c.name);
        EXPECT_EQ(description.mHash, c.compiled) << c.name;
    }
    EXPECT_EQ(Internal("sclass truct A"), "A");
    EXPECT_EQ(MetaRegistration::InternalNameHash(MetaTypeName<TestArray<int>>::value), 10202125732244879276ull);
}

TEST(MetaTypeName, SixtyFourBitIntegersKeepTheirStoredNames) {
    EXPECT_STREQ(GetMetaTypeName<int64_t>(), "__int64");
    EXPECT_STREQ(GetMetaTypeName<uint64_t>(), "unsigned __int64");
    EXPECT_STREQ(GetMetaTypeName<unsigned long long>(), "unsigned __int64");
    EXPECT_STREQ(GetMetaTypeName<uint32_t>(), "unsigned int");
}

TEST(MetaTypeName, ValueArguments) {
    EXPECT_STREQ(MetaValueName<0>().c_str(), "0");
    EXPECT_STREQ(MetaValueName<3>().c_str(), "3");
    EXPECT_STREQ(MetaValueName<1024>().c_str(), "1024");
    EXPECT_STREQ(MetaValueName<-12>().c_str(), "-12");
}

}  // namespace
