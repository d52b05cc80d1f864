#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/text/String.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"

namespace {

// A stream of `mSize` bytes: the document, then spaces. Counts reads and can be told to fail them.
class PaddedStream final : public DataStream {
public:
    PaddedStream(std::string text, uint64_t size)
        : DataStream(ResourceAddress(Symbol("padded.json"))), mText(std::move(text)), mSize(size) {}

    bool InternalRead(DataStreamOp& op) override {
        ++mReads;
        if (mbFail) return false;
        uint64_t count = op.mPosition < mSize ? std::min<uint64_t>(op.mSize, mSize - op.mPosition) : 0;
        auto* out = static_cast<char*>(op.mpBuffer);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = op.mPosition + i;
            out[i] = at < mText.size() ? mText[at] : ' ';
        }
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mSize; }

    std::string mText;
    uint64_t mSize;
    bool mbFail = false;
    int mReads = 0;
};

class PropertySetJSONTest : public ::testing::Test {
protected:
    // The number and string types compare values (an equal write is then no change).
    static void SetUpTestSuite() { Meta::MetaEquivalence_InitializeIntrinsics(); }

    // Imports `text` (kept alive in mText for the memory stream that does not own it).
    bool Import(PropertySet& set, const std::string& text) {
        mText = text;
        Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol("doc.json"), mText.data(), mText.size());
        return set.ImportJSON(stream);
    }

    std::string mText;
};

int32_t IntOf(PropertySet& set, const char* key) {
    int32_t value = -12345;
    EXPECT_TRUE(set.GetKeyValue<int32_t>(Symbol(key), value, PropertySet::eSearchOwn)) << key;
    return value;
}

PropertySet* SetOf(PropertySet& set, const char* key) {
    PropertySet* embedded = set.GetKeyValuePtr<PropertySet>(Symbol(key), PropertySet::eSearchOwn);
    EXPECT_NE(embedded, nullptr) << key;
    return embedded;
}

TEST_F(PropertySetJSONTest, ScalarsMapToTheirTypes) {
    PropertySet set;
    ASSERT_TRUE(
        Import(set, R"({"a":1,"b":2.5,"c":"x","d":true,"e":null,"f":false,"g":-7,"h":1e2,"i":"\u00e9"})"));
    EXPECT_EQ(set.GetNumKeys(false), 9);
    EXPECT_EQ(IntOf(set, "a"), 1);
    EXPECT_EQ(IntOf(set, "e"), 0);
    EXPECT_EQ(IntOf(set, "g"), -7);
    double b = 0, h = 0;
    EXPECT_TRUE(set.GetKeyValue<double>(Symbol("b"), b, PropertySet::eSearchOwn));
    EXPECT_EQ(b, 2.5);
    EXPECT_TRUE(
        set.GetKeyValue<double>(Symbol("h"), h, PropertySet::eSearchOwn));  // an exponent makes a double
    EXPECT_EQ(h, 100.0);
    String c, i;
    EXPECT_TRUE(set.GetKeyValue<String>(Symbol("c"), c, PropertySet::eSearchOwn));
    EXPECT_EQ(c, "x");
    EXPECT_TRUE(set.GetKeyValue<String>(Symbol("i"), i, PropertySet::eSearchOwn));
    EXPECT_EQ(i, "\xC3\xA9");
    bool d = false, f = true;
    EXPECT_TRUE(set.GetKeyValue<bool>(Symbol("d"), d, PropertySet::eSearchOwn));
    EXPECT_TRUE(d);
    EXPECT_TRUE(set.GetKeyValue<bool>(Symbol("f"), f, PropertySet::eSearchOwn));
    EXPECT_FALSE(f);
    // The integer is stored as an int32, not as a double.
    double notDouble = 0;
    EXPECT_FALSE(set.GetKeyValue<double>(Symbol("a"), notDouble, PropertySet::eSearchOwn));
}

TEST_F(PropertySetJSONTest, ObjectsAndArraysBecomeEmbeddedSets) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"o":{"p":1,"q":{"r":2}},"list":[10,20,[30],{"s":3}]} // trailing comment)"));
    EXPECT_EQ(set.GetNumKeys(false), 2);
    PropertySet* o = SetOf(set, "o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetNumKeys(false), 2);
    EXPECT_EQ(IntOf(*o, "p"), 1);
    PropertySet* q = SetOf(*o, "q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(IntOf(*q, "r"), 2);

    PropertySet* list = SetOf(set, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetNumKeys(false), 4);
    EXPECT_EQ(IntOf(*list, "0"), 10);
    EXPECT_EQ(IntOf(*list, "1"), 20);
    PropertySet* inner = SetOf(*list, "2");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(IntOf(*inner, "0"), 30);
    PropertySet* last = SetOf(*list, "3");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(IntOf(*last, "s"), 3);
}

TEST_F(PropertySetJSONTest, TopLevelArrayFillsTheTargetByPosition) {
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("kept"), 5);
    ASSERT_TRUE(Import(set, R"([{"q":1},7])"));
    EXPECT_EQ(set.GetNumKeys(false), 3);  // existing keys stay
    PropertySet* first = SetOf(set, "0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IntOf(*first, "q"), 1);
    EXPECT_EQ(IntOf(set, "1"), 7);
    EXPECT_EQ(IntOf(set, "kept"), 5);
}

TEST_F(PropertySetJSONTest, EmptyKeyGetsAFixedName) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"":5,"n":{"":6}})"));
    EXPECT_EQ(IntOf(set, "Zero length JSON Key String"), 5);
    PropertySet* n = SetOf(set, "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(IntOf(*n, "Zero length JSON Key String"), 6);
}

TEST_F(PropertySetJSONTest, RepeatedKeysNameOneKeyAndTheLastWins) {
    struct Case {
        const char* doc;
        int32_t expected;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", 2},
        {R"({"A":1,"a":2})", 2},        // key texts that differ in case name one key
        {R"({"a":{"x":1},"a":3})", 3},  // a value of another type replaces an embedded set
    };
    for (const Case& c : cases) {
        PropertySet set;
        ASSERT_TRUE(Import(set, c.doc)) << c.doc;
        EXPECT_EQ(set.GetNumKeys(false), 1) << c.doc;
        EXPECT_EQ(IntOf(set, "a"), c.expected) << c.doc;
    }
    // An object replaces what the key held, including an earlier object's members.
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"a":{"x":1},"a":{"y":2}})"));
    PropertySet* a = SetOf(set, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->ExistKey(Symbol("x"), false));
    EXPECT_EQ(IntOf(*a, "y"), 2);
}

TEST_F(PropertySetJSONTest, TruncatedDocumentFailsAndKeepsWhatWasRead) {
    PropertySet set;
    EXPECT_FALSE(Import(set, R"({"a":1,"b":{"c":2})"));
    EXPECT_EQ(IntOf(set, "a"), 1);
    PropertySet* b = SetOf(set, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(IntOf(*b, "c"), 2);
}

TEST_F(PropertySetJSONTest, RefusedDocumentsStoreNothing) {
    // Each is refused at its first value, before anything is stored.
    const char* const docs[] = {
        "",  // empty stream
        // Top-level scalars: there is no key to store them under.
        "7", "\"text\"", "null",
        "{\"a\":2147483648}",  // beyond int32: refused rather than cut to 32 bits
        "{\"a\":-2147483649}",
        "{\"a\":99999999999999999999}",  // beyond 64 bits
        "{\"a\":\"\xC3\x28\"}",          // invalid UTF-8 in a value
        "{\"\xFF\":1}",                  // and in a key
    };
    for (const char* doc : docs) {
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol("kept"), 5);
        set.ClearModifiedFlags();
        EXPECT_FALSE(Import(set, doc)) << doc;
        EXPECT_EQ(set.GetNumKeys(false), 1) << doc;
        EXPECT_EQ(set.GetModifiedFlags(), 0u) << doc;
        EXPECT_EQ(IntOf(set, "kept"), 5) << doc;
    }
}

TEST_F(PropertySetJSONTest, TextAfterTheDocumentFailsButKeepsTheDocument) {
    for (const char* doc : {R"({"a":1}{"b":2})", R"({"a":1} x)"}) {
        PropertySet set;
        EXPECT_FALSE(Import(set, doc)) << doc;
        EXPECT_EQ(IntOf(set, "a"), 1) << doc;
        EXPECT_FALSE(set.ExistKey(Symbol("b"), false)) << doc;
    }
}

TEST_F(PropertySetJSONTest, Int32LimitsAreAccepted) {
    PropertySet set;
    ASSERT_TRUE(Import(set, R"({"lo":-2147483648,"hi":2147483647})"));
    EXPECT_EQ(IntOf(set, "lo"), INT32_MIN);
    EXPECT_EQ(IntOf(set, "hi"), INT32_MAX);
}

TEST_F(PropertySetJSONTest, NestingDeeperThanTheLimitIsRefused) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    PropertySet ok;
    EXPECT_TRUE(Import(ok, nested(256)));
    PropertySet deep;
    EXPECT_FALSE(Import(deep, nested(257)));
    // The levels opened before the refusal stay, as for any parse error.
    EXPECT_NE(SetOf(deep, "0"), nullptr);
}

TEST_F(PropertySetJSONTest, OversizedStreamIsRefusedWithoutReading) {
    constexpr uint64_t kLimit = uint64_t{64} << 20;
    auto* over = new PaddedStream(R"({"a":1})", kLimit + 1);
    Ptr<DataStream> overStream(over);
    PropertySet set;
    EXPECT_FALSE(set.ImportJSON(overStream));
    EXPECT_EQ(over->mReads, 0);
    EXPECT_EQ(set.GetNumKeys(false), 0);

    auto* at = new PaddedStream(R"({"a":1})", kLimit);
    Ptr<DataStream> atStream(at);
    EXPECT_TRUE(set.ImportJSON(atStream));
    EXPECT_EQ(IntOf(set, "a"), 1);
}

TEST_F(PropertySetJSONTest, FailedReadOrNullStreamReturnsFalse) {
    auto* failing = new PaddedStream(R"({"a":1})", 7);
    failing->mbFail = true;
    Ptr<DataStream> stream(failing);
    PropertySet set;
    EXPECT_FALSE(set.ImportJSON(stream));
    EXPECT_EQ(set.GetNumKeys(false), 0);
    EXPECT_FALSE(set.ImportJSON(Ptr<DataStream>()));
}

}  // namespace
