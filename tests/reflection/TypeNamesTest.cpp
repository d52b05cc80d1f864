#include <gtest/gtest.h>

#include <string>

#include "reflection/ReflectionHeap.h"
#include "reflection/TypeNames.h"

namespace {

std::string Decoded(const char* encoded) {
    const char* name = Demangle(encoded);
    return name != nullptr ? std::string(name) : std::string("<null>");
}

std::string Internal(const char* name) {
    char buffer[kTypeNameBufferSize];
    MakeInternalTypeName(name, buffer, sizeof(buffer));
    return buffer;
}

struct DecodeCase {
    const char* encoded;
    const char* decoded;
    const char* internal;
};

TEST(TypeNames, DecodesCompilerNames) {
    const DecodeCase cases[] = {
        {"3SetI6SymbolNSt3__14lessIS0_EEE", "Set<Symbol,std::less<Symbol>>", "Set<Symbol,less<Symbol>>"},
        {"6SArrayIjLi3EE", "SArray<unsigned int,3>", "SArray<unsignedint,3>"},
        {"N11PropertySet7KeyInfoE", "PropertySet::KeyInfo", "PropertySet::KeyInfo"},
        {"N14KeyframedValueIyE6SampleE", "KeyframedValue<unsigned __int64>::Sample",
         "KeyframedValue<unsigned__int64>::Sample"},
        {"N18ParticleBucketImplILj0EE13ParticleEntryE", "ParticleBucketImpl<0>::ParticleEntry",
         "ParticleBucketImpl<0>::ParticleEntry"},
        {"6String", "String", "String"},
        {"7DCArrayIiE", "DCArray<int>", "DCArray<int>"},
        // A substitution of a whole template: S2_ names the fourth candidate, "Handle<PropertySet>".
        {"3MapI6HandleI11PropertySetES2_E", "Map<Handle<PropertySet>,Handle<PropertySet>>",
         "Map<Handle<PropertySet>,Handle<PropertySet>>"},
        {"7DCArrayIPKcE", "DCArray<char const*>", "DCArray<charconst*>"},
        {"4FlagILb1EE", "Flag<true>", "Flag<true>"},
        {"4FlagILb0EE", "Flag<false>", "Flag<false>"},
        {"NSt3__16vectorIiEE", "std::vector<int>", "vector<int>"},
        {"St6string", "std::string", "string"},
        {"3MapIlmxyhstdfcbE",
         "Map<long,unsigned long,__int64,unsigned __int64,unsigned char,short,unsigned short,"
         "double,float,char,bool>",
         "Map<long,unsignedlong,__int64,unsigned__int64,unsignedchar,short,unsignedshort,double,float,char,"
         "bool>"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(Decoded(c.encoded), c.decoded) << c.encoded;
        EXPECT_EQ(Internal(c.decoded), c.internal) << c.encoded;
    }
}

TEST(TypeNames, RejectsWhatItCannotDecode) {
    const char* const bad[] = {
        "",              // nothing
        "Q",             // unknown letter
        "9Short",        // length runs past the end
        "3SetI6Symbol",  // template arguments never closed
        "3SetIS5_E",     // substitution that was never recorded
        "3SetIS_",       // substitution at the end
        "3SetILn1EE",    // negative value argument
        "3Set4More",     // text left over
        "NK",            // qualifier without a type
    };
    for (const char* encoded : bad) EXPECT_EQ(Demangle(encoded), nullptr) << encoded;
}

TEST(TypeNames, StopsAtTheBufferAndTheNestingLimit) {
    // A name that decodes to more than the buffer holds.
    std::string longName = "7DCArrayI";
    for (int i = 0; i < 300; ++i) longName += "S_";
    longName += "E";
    EXPECT_EQ(Demangle(longName.c_str()), nullptr);

    std::string deep(5000, 'P');
    deep += "i";
    EXPECT_EQ(Demangle(deep.c_str()), nullptr);
}

TEST(TypeNames, InternalNameRemovesKeywordsAndSpaces) {
    EXPECT_EQ(Internal("class Map<class String,struct Foo,enum Bar,std::less<class String> >"),
              "Map<String,Foo,Bar,less<String>>");
    EXPECT_EQ(Internal(""), "");
    EXPECT_EQ(Internal(nullptr), "");
    char small[6];
    EXPECT_EQ(MakeInternalTypeName("DCArray<int>", small, sizeof(small)), 5u);
    EXPECT_STREQ(small, "DCArr");
}

TEST(TypeNames, DecodedNamesLiveInTheReflectionHeap) {
    ReflectionHeap heap;
    EXPECT_EQ(heap.GetPageCount(), 0u);
    void* a = heap.Alloc(100);
    void* b = heap.Alloc(100);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1u);
    EXPECT_GT(static_cast<char*>(b), static_cast<char*>(a));
    // A block larger than a page gets a page of its own.
    EXPECT_NE(heap.Alloc(3 * ReflectionHeap::kPageSize), nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2u);
    heap.Reset();
    EXPECT_EQ(heap.GetPageCount(), 0u);
}

}  // namespace

namespace {

TEST(TypeNames, InternalNameOfAString) {
    String name("class Map<class String,float,std::less<class String> >");
    MakeInternalTypeName(name);
    EXPECT_STREQ(name.c_str(), "Map<String,float,less<String>>");
    String longName(3000, ' ');
    longName += "struct X";
    MakeInternalTypeName(longName);
    EXPECT_STREQ(longName.c_str(), "X");
}

TEST(TypeNames, LegacyClassNames) {
    struct Case {
        const char* stored;
        const char* current;
    };
    const Case cases[] = {
        {"D3DTexture", "ZqTexture"},
        {"Handle<D3DIndexBuffer>", "Handle<ZqIndexBuffer>"},
        {"ZqVertexBufferSample<ZqNormalSampleData>",
         "ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>"},
        // Only the first occurrence of an old name is replaced.
        {"Map<D3DTexture,D3DTexture>", "Map<ZqTexture,D3DTexture>"},
        // Each pair applies once, in order.
        {"Map<D3DPixelShader,D3DVertexBuffer>", "Map<ZqPixelShader,ZqVertexBuffer>"},
        {"d3dtexture", "d3dtexture"},  // case-sensitive
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(SubstituteClassNames(String(c.stored)).c_str(), c.current) << c.stored;
    }
    EXPECT_STREQ(ReverseSubstituteClassNames(String("DCArray<ZqTexture>")).c_str(), "DCArray<D3DTexture>");
    EXPECT_STREQ(ReverseSubstituteClassNames(String("Handle<ZqPixelShader>")).c_str(),
                 "Handle<D3DPixelShader>");
}

}  // namespace
