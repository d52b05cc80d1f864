#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/SArray.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream_JSON.h"
#include "stream/ZqJSonObjectInfo.h"
#include "SerializationTestSupport.h"

using serialization_test::AllBytes;
using serialization_test::NewMemory;
using serialization_test::StreamOver;

namespace {

// A text member, then an int array: the document of one such object is the stream's worked example.
struct Named {
    static constexpr auto kMetaTypeName = MetaName{"JsonTestNamed"};
    String mName;
    DCArray<int> mValues;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Named>(d, {}, META_MEMBER(Named, mName, 0), META_MEMBER(Named, mValues, 0));
    }
};

// The same members declared the other way round, and one more that no document holds.
struct NamedReversed {
    static constexpr auto kMetaTypeName = MetaName{"JsonTestNamedReversed"};
    DCArray<int> mValues;
    String mName;
    int32_t mExtra = 42;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<NamedReversed>(d, {}, META_MEMBER(NamedReversed, mValues, 0), META_MEMBER(NamedReversed, mName, 0),
                                    META_MEMBER(NamedReversed, mExtra, 0));
    }
};

struct Numbers {
    static constexpr auto kMetaTypeName = MetaName{"JsonTestNumbers"};
    float mF = 0.0f;
    double mD = 0.0;
    int32_t mI = 0;
    uint32_t mU = 0;
    int64_t mI64 = 0;
    uint64_t mU64 = 0;
    bool mB = false;
    Symbol mSymbol;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Numbers>(d, {}, META_MEMBER(Numbers, mF, 0), META_MEMBER(Numbers, mD, 0),
                              META_MEMBER(Numbers, mI, 0), META_MEMBER(Numbers, mU, 0), META_MEMBER(Numbers, mI64, 0),
                              META_MEMBER(Numbers, mU64, 0), META_MEMBER(Numbers, mB, 0),
                              META_MEMBER(Numbers, mSymbol, 0));
    }
};

std::string KeyOf(const char* name) {
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, Symbol(name).GetCRC());
    return text;
}

// Joins texts (built out of line: inlined string concatenation trips a false warning of the compiler).
[[gnu::noinline]] std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) joined.append(part.data(), part.size());
    return joined;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class MetaStreamJSON : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        serialization_test::EnsureHeaps();
    }

    template <class T>
    static std::string Write(T& object, MetaStream_JSON::eJSONMode mode) {
        Ptr<DataStream> target = NewMemory();
        MetaStream_JSON stream(mode);
        EXPECT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        EXPECT_EQ(PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream),
                  eMetaOpResultSuccess);
        const uint64_t length = stream.Close();
        const std::string text = Text(AllBytes(target));
        EXPECT_EQ(length, text.size());
        return text;
    }

    template <class T>
    static MetaOpResult Read(const std::string& text, T& object, MetaStream_JSON* stream) {
        mBytes.assign(text.begin(), text.end());
        if (!stream->Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{})) return eMetaOpResultFailure;
        return PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
    }

    template <class T>
    static MetaOpResult Read(const std::string& text, T& object) {
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        return Read(text, object, &stream);
    }

    static bool Attaches(const std::string& text) {
        mBytes.assign(text.begin(), text.end());
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        return stream.Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{});
    }

    static inline std::vector<uint8_t> mBytes;
};

// The document ------------------------------------------------------------------------------------------------

TEST_F(MetaStreamJSON, ValuesBesideNothingAreAStreamDataListInModeOneAndDroppedInModeTwo) {
    ZqJSonObjectInfo root;
    for (int v : {3, 4}) {
        ZqJSonObjectInfo::StreamData* d = root.AppendData();
        d->mKind = ZqJSonObjectInfo::StreamData::eInt32;
        d->mValue.mInt32 = v;
    }
    char text[64];
    EXPECT_EQ(root.ToJson(text, sizeof(text), 1), 21);
    EXPECT_STREQ(text, "{\"Stream Data\":[3,4]}");
    EXPECT_EQ(root.ToJson(text, sizeof(text), 2), 2);
    EXPECT_STREQ(text, "{}");
    // A buffer too small gets nothing at all.
    EXPECT_EQ(root.ToJson(text, 10, 1), -1);
    EXPECT_STREQ(text, "");
}

TEST_F(MetaStreamJSON, ScalarsHaveTheirDocumentForms) {
    struct Case {
        const char* mpWhat;
        void (*mpWrite)(MetaStream&);
        const char* mpValueText;
    };
    const Case kCases[] = {
        {"uint32 as the signed number of its bits",
         [](MetaStream& s) {
             unsigned v = 3000000000u;
             s.serialize_uint32(v);
         },
         "-1294967296"},
        {"int64 as Base64, most significant byte first",
         [](MetaStream& s) {
             long long v = 1;
             s.serialize_int64(v);
         },
         "\"AAAAAAAAAAE=\""},
        {"uint64 max",
         [](MetaStream& s) {
             unsigned long long v = std::numeric_limits<unsigned long long>::max();
             s.serialize_uint64(v);
         },
         "\"//////////8=\""},
        {"float 0.1",
         [](MetaStream& s) {
             float v = 0.1f;
             s.serialize_float(v);
         },
         "0.1"},
        {"a large integral double keeps an exponent",
         [](MetaStream& s) {
             double v = 5e9;
             s.serialize_double(v);
         },
         "5e+09"},
        {"NaN as null",
         [](MetaStream& s) {
             float v = std::numeric_limits<float>::quiet_NaN();
             s.serialize_float(v);
         },
         "null"},
        {"infinity as null",
         [](MetaStream& s) {
             double v = -std::numeric_limits<double>::infinity();
             s.serialize_double(v);
         },
         "null"},
        {"bool",
         [](MetaStream& s) {
             bool v = true;
             s.serialize_bool(v);
         },
         "true"},
        {"text, escaped",
         [](MetaStream& s) {
             String v("a\"b");
             s.serialize_String(v);
         },
         "\"a\\\"b\""},
        {"control bytes escaped, other bytes as they are",
         [](MetaStream& s) {
             String v("\x01\x1f\b\f\n\r\t\\/\xc3\xa9\x7f");
             s.serialize_String(v);
         },
         "\"\\u0001\\u001F\\b\\f\\n\\r\\t\\\\/\xc3\xa9\x7f\""},
    };
    for (const Case& c : kCases) {
        Ptr<DataStream> target = NewMemory();
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_NamedValues);
        ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        stream.BeginObject("x", nullptr);
        c.mpWrite(stream);
        stream.EndObject("x");
        stream.Close();
        EXPECT_EQ(Text(AllBytes(target)), Cat({"{\"", KeyOf("x"), "\":", c.mpValueText, "}"})) << c.mpWhat;
    }
}

TEST_F(MetaStreamJSON, KeysAreDecimalSymbolsAndTheVersionTableComesFirst) {
    EXPECT_EQ(KeyOf("1"), "16768987096479742114");
    EXPECT_EQ(KeyOf("_metaVersionInfo"), "5103147895586703012");
    char key[24];
    ZqJSonObjectInfo::ElementKey(1, key);
    EXPECT_STREQ(key, "16768987096479742114");

    Named object;
    object.mName = "first";
    object.mValues.Push_Back(5);
    object.mValues.Push_Back(7);
    const std::string text = Write(object, MetaStream_JSON::eJSONMode_StreamData);
    EXPECT_EQ(text.rfind("{\"5103147895586703012\":{\"Stream Data\":[", 0), 0u) << text;
    // The text member is a key and its string; the array member holds its count and, under the key of
    // "DCArray", its elements.
    const std::string name = Cat({"\"", KeyOf("mName"), "\":\"first\""});
    const std::string values =
        Cat({"\"", KeyOf("mValues"), "\":{\"Stream Data\":[2],\"", KeyOf("DCArray"), "\":[5,7]}"});
    const size_t namePos = text.find(name);
    const size_t valuesPos = text.find(values);
    ASSERT_NE(namePos, std::string::npos) << text;
    ASSERT_NE(valuesPos, std::string::npos) << text;
    EXPECT_LT(namePos, valuesPos);
    EXPECT_EQ(text.substr(text.size() - values.size() - 1), Cat({values, "}"}));

    // Mode 2 keeps only what has a key of its own: no table, no count.
    const std::string named = Write(object, MetaStream_JSON::eJSONMode_NamedValues);
    EXPECT_EQ(named, Cat({"{", name, ",\"", KeyOf("mValues"), "\":{\"", KeyOf("DCArray"), "\":[5,7]}}"}));
}

// Reading ------------------------------------------------------------------------------------------------------

TEST_F(MetaStreamJSON, ATextAndAnIntArrayRoundTripInModeOne) {
    Named written;
    written.mName = "round trip";
    written.mValues.Push_Back(5);
    written.mValues.Push_Back(7);
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_StreamData);
    Named read;
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_EQ(Read(text, read, &stream), eMetaOpResultSuccess);
    EXPECT_STREQ(read.mName.c_str(), "round trip");
    ASSERT_EQ(read.mValues.GetSize(), 2);
    EXPECT_EQ(read.mValues[0], 5);
    EXPECT_EQ(read.mValues[1], 7);
    // The table lists the class and the types of its members.
    const MetaClassDescription* type = MetaClassDescription_Typed<Named>::GetMetaClassDescription();
    EXPECT_NE(stream.GetStreamVersion(type), nullptr);
    EXPECT_GE(stream.GetJsonVersionCount(), 1);
    EXPECT_TRUE(stream.GetErrors().empty());
}

// A map of texts to vectors: in a binary stream the count, then each key's length and text and the three
// floats; it reads back from that and from its document.
TEST_F(MetaStreamJSON, AMapOfTextsToVectorsHasItsStoredFormAndReadsBackFromBothForms) {
    Map<String, Vector3> written;
    written[String("a")] = Vector3(1.0f, 2.0f, 3.0f);
    Ptr<DataStream> target = NewMemory();
    {
        MetaStream binary;
        ASSERT_TRUE(binary.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        ASSERT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &binary),
                  eMetaOpResultSuccess);
        binary.Close();
    }
    std::vector<uint8_t> file = AllBytes(target);
    const std::vector<uint8_t> stored = {1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
    ASSERT_GE(file.size(), stored.size());
    EXPECT_EQ(std::vector<uint8_t>(file.end() - long(stored.size()), file.end()), stored);

    const auto expectWritten = [](const Map<String, Vector3>& read) {
        ASSERT_EQ(read.size(), 1u);
        EXPECT_STREQ(read.begin()->first.c_str(), "a");
        const Vector3& v = read.begin()->second;
        EXPECT_EQ(v.x, 1.0f);
        EXPECT_EQ(v.y, 2.0f);
        EXPECT_EQ(v.z, 3.0f);
    };
    Map<String, Vector3> fromBinary;
    MetaStream in;
    ASSERT_TRUE(in.Attach(StreamOver(file), eMetaStream_Read, MetaStreamParams{}));
    ASSERT_EQ(PerformMetaOperation(&fromBinary, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    expectWritten(fromBinary);

    Map<String, Vector3> fromDocument;
    ASSERT_EQ(Read(Write(written, MetaStream_JSON::eJSONMode_StreamData), fromDocument), eMetaOpResultSuccess);
    expectWritten(fromDocument);
}

TEST_F(MetaStreamJSON, MembersAreFoundByKeyAndMissingOnesKeepTheirValue) {
    Named written;
    written.mName = "by key";
    written.mValues.Push_Back(9);
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_StreamData);
    NamedReversed read;
    ASSERT_EQ(Read(text, read), eMetaOpResultSuccess);
    EXPECT_STREQ(read.mName.c_str(), "by key");
    ASSERT_EQ(read.mValues.GetSize(), 1);
    EXPECT_EQ(read.mValues[0], 9);
    EXPECT_EQ(read.mExtra, 42);
}

TEST_F(MetaStreamJSON, NumbersRoundTripExactly) {
    Numbers written;
    written.mF = 0.1f;
    written.mD = 0.1234567890123;
    written.mI = -2000000000;
    written.mU = 4000000000u;
    written.mI64 = -9000000000000000000LL;
    written.mU64 = 18000000000000000000ULL;
    written.mB = true;
    written.mSymbol = Symbol("a symbol");
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_StreamData);
    Numbers read;
    ASSERT_EQ(Read(text, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mF, written.mF);
    EXPECT_EQ(read.mD, written.mD);
    EXPECT_EQ(read.mI, written.mI);
    EXPECT_EQ(read.mU, written.mU);
    EXPECT_EQ(read.mI64, written.mI64);
    EXPECT_EQ(read.mU64, written.mU64);
    EXPECT_EQ(read.mB, true);
    EXPECT_EQ(read.mSymbol.GetCRC(), written.mSymbol.GetCRC());
}

TEST_F(MetaStreamJSON, ANaNIsWrittenAsNullAndLeavesItsTargetAndTheNextValueInPlace) {
    Ptr<DataStream> target = NewMemory();
    {
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        stream.BeginObject("pair", nullptr);
        float nan = std::numeric_limits<float>::quiet_NaN();
        int after = 5;
        stream.serialize_float(nan);
        stream.serialize_int(after);
        stream.EndObject("pair");
        stream.Close();
    }
    const std::string text = Text(AllBytes(target));
    EXPECT_NE(text.find("[null,5]"), std::string::npos) << text;
    mBytes.assign(text.begin(), text.end());
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(stream.Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{}));
    stream.BeginObject("pair", nullptr);
    float f = 2.0f;
    int i = 0;
    stream.serialize_float(f);
    stream.serialize_int(i);
    stream.EndObject("pair");
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(i, 5);
}

TEST_F(MetaStreamJSON, ReadingConvertsParsedNumbers) {
    // Parsed integers keep their low 32 bits; doubles truncate toward zero.
    const std::string text = Cat({"{\"", KeyOf("v"), "\":{\"Stream Data\":[3000000000,-2.75,2.5,0,true,\"x\"]}}"});
    mBytes.assign(text.begin(), text.end());
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_NamedValues);
    ASSERT_TRUE(stream.Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{}));
    stream.BeginObject("v", nullptr);
    unsigned u = 0;
    int i = 0;
    float f = 0;
    bool b = true;
    int fromBool = 0;
    int fromText = 77;
    stream.serialize_uint(u);
    stream.serialize_int(i);
    stream.serialize_float(f);
    stream.serialize_bool(b);
    stream.serialize_int(fromBool);
    stream.serialize_int(fromText);
    EXPECT_TRUE(stream.GetErrors().empty());
    // Nothing left: reported, target unchanged.
    int past = 13;
    stream.serialize_int(past);
    stream.EndObject("v");
    EXPECT_EQ(u, 3000000000u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(f, 2.5f);
    EXPECT_FALSE(b);
    EXPECT_EQ(fromBool, 1);
    EXPECT_EQ(fromText, 77);
    EXPECT_EQ(past, 13);
    ASSERT_EQ(stream.GetErrors().size(), 1u);
    EXPECT_STREQ(stream.GetErrors()[0].mMessage.c_str(), "stream data is missing. Assuming it is corrupt");
}

TEST_F(MetaStreamJSON, AWriteAfterSetPosBackReplacesTheValueWrittenThere) {
    Ptr<DataStream> target = NewMemory();
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
    int a = 1, b = 2, c = 3;
    stream.BeginObject("o", nullptr);
    stream.serialize_int(a);
    stream.serialize_int(b);
    stream.SetPos(0);
    stream.serialize_int(c);
    stream.SetPos(2);
    stream.EndObject("o");
    stream.Close();
    EXPECT_NE(Text(AllBytes(target)).find(Cat({"\"", KeyOf("o"), "\":{\"Stream Data\":[3,2]}"})), std::string::npos);
}

TEST_F(MetaStreamJSON, RawBytesNeverOverrunTheReadersBuffer) {
    Ptr<DataStream> target = NewMemory();
    {
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        stream.BeginObject("raw", nullptr);
        uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(stream.WriteData(bytes, 10), 10u);
        EXPECT_EQ(stream.WriteData(bytes, 3), 3u);
        stream.EndObject("raw");
        stream.Close();
    }
    mBytes = AllBytes(target);
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(stream.Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{}));
    stream.BeginObject("raw", nullptr);
    uint8_t small[5] = {0, 0, 0, 0, 0xEE};
    EXPECT_EQ(stream.ReadData(small, 4), 4u);
    EXPECT_EQ(small[3], 4);
    EXPECT_EQ(small[4], 0xEE);
    // A data stream larger than the values left gets what there is and zeros.
    Ptr<DataStream> rest = stream.ReadDataStream(8);
    ASSERT_TRUE(rest);
    const std::vector<uint8_t> restBytes = AllBytes(rest);
    EXPECT_EQ(restBytes, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stream.ReadData(small, 4), 0u);
    stream.EndObject("raw");
    // A size past the whole document is refused.
    EXPECT_FALSE(stream.ReadDataStream(uint64_t(1) << 40));
}

// Damaged and unusual documents -----------------------------------------------------------------------------

TEST_F(MetaStreamJSON, ADocumentThatDoesNotParseFailsAttach) {
    const char* const kBroken[] = {
        "{\"1\":",        // cut short
        "{\"1\":}",       // no value
        "{\"a\":1} x",    // text after the document
        "[1,2",           // unclosed array
        "{\"a\":\"\xff\"}",  // not UTF-8
        "",               // nothing at all
    };
    for (const char* text : kBroken) EXPECT_FALSE(Attaches(text)) << text;
    EXPECT_TRUE(Attaches("{\"a\":1} /* a comment */"));
    EXPECT_TRUE(Attaches("[[1],{}]"));
}

TEST_F(MetaStreamJSON, EscapedKeysAreFoundLikePlainOnes) {
    // The first digit of each key written as an escape: the parser hands such keys over in a buffer of
    // its own.
    const std::string x = KeyOf("x");
    const std::string y = KeyOf("y");
    const std::string text = Cat({"{\"\\u003", x.substr(0, 1), x.substr(1), "\":7,\"\\u003", y.substr(0, 1), y.substr(1),
                                  "\":{\"Stream Data\":[8,9]}}"});
    mBytes.assign(text.begin(), text.end());
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_NamedValues);
    ASSERT_TRUE(stream.Attach(StreamOver(mBytes), eMetaStream_Read, MetaStreamParams{})) << text;
    int a = 0, b = 0, c = 0;
    stream.BeginObject("y", nullptr);
    stream.serialize_int(b);
    stream.serialize_int(c);
    stream.EndObject("y");
    stream.BeginObject("x", nullptr);
    stream.serialize_int(a);
    stream.EndObject("x");
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9);
}

TEST_F(MetaStreamJSON, ReadsAreBounded) {
    // Nesting beyond the bound fails the parse instead of growing a tree without end.
    const int depth = MetaStream_JSON::kMaxNestingDepth + 1;
    EXPECT_FALSE(Attaches(Cat({std::string(depth, '['), std::string(depth, ']')})));
    EXPECT_TRUE(Attaches(Cat({std::string(depth - 1, '['), std::string(depth - 1, ']')})));

    // A document larger than the bound is not read at all.
    std::string huge(MetaStream_JSON::kMaxDocumentSize + 1, ' ');
    huge[0] = '0';
    EXPECT_FALSE(Attaches(huge));

    // A stored element count is believed only as far as the document could hold elements.
    const std::string text = Cat({"{\"", KeyOf("mValues"), "\":{\"Stream Data\":[2000000000],\"", KeyOf("DCArray"),
                                  "\":[1,2]},\"", KeyOf("mName"), "\":\"n\"}"});
    Named read;
    EXPECT_EQ(Read(text, read), eMetaOpResultFailure);
    EXPECT_EQ(read.mValues.mCapacity, 0);
}

TEST_F(MetaStreamJSON, NestingWithoutEndIsFlattenedAndTheDocumentStillWritten) {
    Ptr<DataStream> target = NewMemory();
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
    constexpr int kLevels = 100000;
    for (int i = 0; i < kLevels; ++i) stream.BeginObject(i % 2 == 0 ? "a" : "b", nullptr);
    int v = 1;
    stream.serialize_int(v);
    for (int i = 0; i < kLevels; ++i) stream.EndObject("a");
    const uint64_t length = stream.Close();
    EXPECT_NE(length, ~uint64_t(0));
    EXPECT_EQ(length, AllBytes(target).size());
}

TEST_F(MetaStreamJSON, ADocumentLargerThanAQuarterMebibyteIsWrittenWhole) {
    Named written;
    written.mName = String(std::string(1000, 'n'));
    for (int i = 0; i < 60000; ++i) written.mValues.Push_Back(i * 1000);
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_StreamData);
    EXPECT_GT(text.size(), 0x40000u);
    Named read;
    ASSERT_EQ(Read(text, read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mValues.GetSize(), 60000);
    EXPECT_EQ(read.mValues[59999], 59999000);
    EXPECT_EQ(read.mName.size(), 1000u);
}

TEST_F(MetaStreamJSON, CompiledVersionAnswersBelongToEachStream) {
    const MetaClassDescription* named = MetaClassDescription_Typed<Named>::GetMetaClassDescription();
    const MetaClassDescription* numbers = MetaClassDescription_Typed<Numbers>::GetMetaClassDescription();
    MetaStream_JSON first(MetaStream_JSON::eJSONMode_NamedValues);
    MetaStream_JSON second(MetaStream_JSON::eJSONMode_NamedValues);
    MetaVersionInfo* a = first.GetStreamVersion(named);
    MetaVersionInfo* b = second.GetStreamVersion(numbers);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->mVersionCrc, SerializedVersionInfo::RetrieveCompiledVersionInfo(named)->mVersionCrc);
    EXPECT_EQ(b->mVersionCrc, SerializedVersionInfo::RetrieveCompiledVersionInfo(numbers)->mVersionCrc);
    EXPECT_NE(a->mVersionCrc, b->mVersionCrc);
    MetaVersionInfo* byHash = second.GetStreamVersion(named->mHash);
    ASSERT_NE(byHash, nullptr);
    EXPECT_EQ(byHash->mTypeSymbolCrc, 0u);
    EXPECT_EQ(a->mVersionCrc, byHash->mVersionCrc);
    EXPECT_EQ(second.GetStreamVersion(uint64_t(0x1234)), nullptr);  // no such type
}

TEST_F(MetaStreamJSON, ATableUnderItsLiteralNameIsReadToo) {
    const std::string text = Cat({"{\"_metaVersionInfo\":{\"Stream Data\":[1],\"", KeyOf("DCArray"),
                                  "\":[{\"Stream Data\":[\"AAAAAAAAAAE=\",7]}]},\"", KeyOf("mName"), "\":\"t\"}"});
    Named read;
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_NamedValues);
    ASSERT_EQ(Read(text, read, &stream), eMetaOpResultSuccess);
    ASSERT_EQ(stream.GetJsonVersionCount(), 1);
    EXPECT_EQ(stream.GetJsonVersionAt(0)->mTypeSymbolCrc, 1u);
    EXPECT_EQ(stream.GetJsonVersionAt(0)->mVersionCrc, 7u);
    EXPECT_STREQ(read.mName.c_str(), "t");

    // Attached again for writing, the stream is back in the mode it was made with: no table.
    Ptr<DataStream> target = NewMemory();
    ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
    stream.BeginObject("x", nullptr);
    int one = 1;
    stream.serialize_int(one);
    stream.EndObject("x");
    stream.Close();
    EXPECT_EQ(Text(AllBytes(target)), Cat({"{\"", KeyOf("x"), "\":1}"}));
}

// Containers ------------------------------------------------------------------------------------------------

TEST_F(MetaStreamJSON, ATextKeyedMapOfTextArraysRoundTripsInKeyOrder) {
    Map<String, DCArray<String>> written;
    for (const char* key : {"b", "B", "a"}) {
        DCArray<String>& texts = written[String(key)];
        texts.Push_Back(String(key));
        texts.Push_Back(String("second"));
    }
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_StreamData);
    EXPECT_NE(text.find("{\"Stream Data\":[3,\"B\",\"a\",\"b\"]"), std::string::npos) << text;

    Map<String, DCArray<String>> read;
    read[String("z")].Push_Back(String("kept"));
    ASSERT_EQ(Read(text, read), eMetaOpResultSuccess);
    ASSERT_EQ(read.size(), 4u);
    auto it = read.begin();
    for (const char* key : {"B", "a", "b", "z"}) {
        ASSERT_STREQ(it->first.c_str(), key);
        if (it->first != String("z")) {
            ASSERT_EQ(it->second.GetSize(), 2) << key;
            EXPECT_STREQ(it->second[0].c_str(), key);
            EXPECT_STREQ(it->second[1].c_str(), "second");
        }
        ++it;
    }
}

TEST_F(MetaStreamJSON, TheThreeWordArrayIsAJsonArray) {
    SArray<unsigned int, 3> written;
    written[0] = 1;
    written[1] = 3000000000u;
    written[2] = 3;
    const std::string text = Write(written, MetaStream_JSON::eJSONMode_NamedValues);
    EXPECT_EQ(text, Cat({"{\"", KeyOf("SArray"), "\":[1,-1294967296,3]}"}));
    SArray<unsigned int, 3> read;
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_NamedValues);
    ASSERT_EQ(Read(text, read, &stream), eMetaOpResultSuccess);
    EXPECT_EQ(read[0], 1u);
    EXPECT_EQ(read[1], 3000000000u);
    EXPECT_EQ(read[2], 3u);
}

}  // namespace
