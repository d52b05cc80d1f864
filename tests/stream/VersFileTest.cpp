#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDescribe.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "SerializationTestSupport.h"

namespace {

struct VersSubject {
    static constexpr auto kMetaTypeName = MetaName{"VersSubject"};
    int32_t mA = 0;
};

struct Odd {
    static constexpr auto kMetaTypeName = MetaName{"class Outer::Inner<int, class Thing>"};
    int32_t mA = 0;
};

struct Stored {
    static constexpr auto kMetaTypeName = MetaName{"VersStored"};
    int32_t mA = 0;
};

using serialization_test::AllBytes;
using serialization_test::Files;
using serialization_test::LocateInFiles;
using serialization_test::NewMemory;
using serialization_test::StreamOver;

SerializedVersionInfo SampleRecord() {
    SerializedVersionInfo info;
    info.mTypeSymbolCrc = 0x1122334455667788ull;
    info.mVersionCrc = 0xCAFEF00Du;
    info.mSize = 48;
    info.mbBlocked = true;
    const char* names[] = {"mCount", "mName", "Baseclass_Thing"};
    const char* types[] = {"int32", "String", "Thing"};
    for (int i = 0; i < 3; ++i) {
        SerializedVersionInfo::MemberDesc* m = info.mMembers.AddElement();
        m->mName = names[i];
        m->mTypeName = types[i];
        m->mTypeNameSymbolCrc = Symbol(types[i]).mCrc64;
        m->mbBlocked = i == 1;
        m->mSize = 4 + i * 8;
        m->mReserved = static_cast<uint32_t>(i * 3);
    }
    return info;
}

// The default section of a written ".vers" file: the bytes after the 20-byte header (empty table).
std::vector<uint8_t> Body(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin() + 20, file.end());
}

// A complete stream around a hand-made body.
std::vector<uint8_t> FileAround(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file = {0x35, 0x56, 0x53, 0x4D};
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
    file.resize(20, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& b, const char* text) {
    PutU32(b, static_cast<uint32_t>(std::strlen(text)));
    b.insert(b.end(), text, text + std::strlen(text));
}

}  // namespace

TEST(VersFileName, VersionCrcsInBaseThirtySix) {
    struct Case {
        uint32_t crc;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{35, "z"}, Case{36, "10"}, Case{0xFFFFFFFFu, "1z141z3"}}) {
        EXPECT_STREQ(SerializedVersionInfo::VersionCrcToBase36(c.crc).c_str(), c.text);
    }
    const uint64_t hash = MetaClassDescription_Typed<VersSubject>::GetMetaClassDescription()->mHash;
    EXPECT_STREQ(SerializedVersionInfo::GetFileName(hash, 0, false).c_str(), "VersSubject(0).vers");
    EXPECT_STREQ(SerializedVersionInfo::GetFileName(hash, 0xFFFFFFFFu, true).c_str(), "VersSubject(1z141z3).vers");
    EXPECT_TRUE(SerializedVersionInfo::GetFileName(0x1234, 1, false).empty());  // no such type
}

TEST(VersFileName, RegisteredNamesAreMadeLegalFileNames) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Odd>::GetMetaClassDescription();
    EXPECT_STREQ(SerializedVersionInfo::GetFileName(d->mHash, 36, true).c_str(), "Outer__Inner_int,_Thing_(10).vers");
}

TEST(VersFile, WriteThenReadGivesTheSameRecord) {
    const SerializedVersionInfo written = SampleRecord();
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(written.WriteVers(file));

    SerializedVersionInfo read;
    ASSERT_TRUE(read.ReadVers(file));
    EXPECT_EQ(read.mTypeSymbolCrc, written.mTypeSymbolCrc);
    EXPECT_EQ(read.mVersionCrc, written.mVersionCrc);
    EXPECT_EQ(read.mSize, written.mSize);
    EXPECT_EQ(read.mbBlocked, written.mbBlocked);
    ASSERT_EQ(read.mMembers.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& a = read.mMembers[i];
        const auto& b = written.mMembers[i];
        EXPECT_STREQ(a.mName.c_str(), b.mName.c_str());
        EXPECT_STREQ(a.mTypeName.c_str(), b.mTypeName.c_str());
        EXPECT_EQ(a.mTypeNameSymbolCrc, b.mTypeNameSymbolCrc);
        EXPECT_EQ(a.mbBlocked, b.mbBlocked);
        EXPECT_EQ(a.mSize, b.mSize);
        EXPECT_EQ(a.mReserved, b.mReserved);
    }
}

TEST(VersFile, TheFormatOneLayoutByteForByte) {
    SerializedVersionInfo info;
    info.mTypeSymbolCrc = 0x0102030405060708ull;
    info.mVersionCrc = 0xA0B0C0D0u;
    info.mSize = 12;
    info.mbBlocked = false;
    SerializedVersionInfo::MemberDesc* m = info.mMembers.AddElement();
    m->mName = "ab";
    m->mTypeName = "T";
    m->mTypeNameSymbolCrc = 0x1112131415161718ull;
    m->mSize = 4;
    m->mbBlocked = true;
    m->mReserved = 9;
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(info.WriteVers(file));
    const std::vector<uint8_t> expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0,                 // marker, format 1
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,     // type hash
        0xD0, 0xC0, 0xB0, 0xA0, 12, 0, 0, 0, '0', 1, 0, 0, 0,  // version, size, blocked, count
        2, 0, 0, 0, 'a', 'b',                               // member name
        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,     // member type hash
        4, 0, 0, 0, '1', 9, 0, 0, 0,                        // size, blocked, reserved
        1, 0, 0, 0, 'T'};                                   // type names
    const std::vector<uint8_t> bytes = AllBytes(file);
    ASSERT_EQ(bytes.size(), 20 + expected.size());
    EXPECT_EQ(bytes[16], 0u);  // empty version table
    EXPECT_EQ(Body(bytes), expected);
}

TEST(VersFile, WithoutTrailingTypeNamesTheNamesStayEmpty) {
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(SampleRecord().WriteVers(file));
    std::vector<uint8_t> body = Body(AllBytes(file));
    body.resize(body.size() - (4 + 5) - (4 + 6) - (4 + 5));  // drop "int32", "String", "Thing"
    std::vector<uint8_t> bytes = FileAround(body);
    SerializedVersionInfo read;
    ASSERT_TRUE(read.ReadVers(StreamOver(bytes)));
    ASSERT_EQ(read.mMembers.GetSize(), 3);
    EXPECT_TRUE(read.mMembers[0].mTypeName.empty());
    EXPECT_EQ(read.mMembers[2].mReserved, 6u);
}

TEST(VersFile, FormatZeroWithAndWithoutMarkerResolvesTypeNames) {
    const MetaClassDescription* subject = MetaClassDescription_Typed<VersSubject>::GetMetaClassDescription();
    GetMetaClassDescription_int32();  // names resolve to registered types only
    auto formatZeroBody = [] {
        std::vector<uint8_t> b;
        PutText(b, "VersSubject");
        PutU32(b, 77);  // version
        PutU32(b, 4);   // size
        b.push_back('1');
        PutU32(b, 2);
        PutText(b, "mA");
        PutText(b, "int32");
        PutU32(b, 4);
        b.push_back('0');
        PutU32(b, 0);
        PutText(b, "mGone");
        PutText(b, "NoSuchTypeAnywhere");
        PutU32(b, 16);
        b.push_back('1');
        PutU32(b, 5);
        return b;
    };
    std::vector<uint8_t> withText;
    PutText(withText, "leading text");
    std::vector<uint8_t> body = formatZeroBody();
    withText.insert(withText.end(), body.begin(), body.end());
    std::vector<uint8_t> withMarker = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    withMarker.insert(withMarker.end(), body.begin(), body.end());

    for (std::vector<uint8_t>* b : {&withText, &withMarker}) {
        std::vector<uint8_t> bytes = FileAround(*b);
        SerializedVersionInfo read;
        ASSERT_TRUE(read.ReadVers(StreamOver(bytes)));
        EXPECT_EQ(read.mTypeSymbolCrc, subject->mHash);
        EXPECT_EQ(read.mVersionCrc, 77u);
        ASSERT_EQ(read.mMembers.GetSize(), 2);
        EXPECT_EQ(read.mMembers[0].mTypeNameSymbolCrc, GetMetaClassDescription_int32()->mHash);
        EXPECT_TRUE(read.mMembers[0].mTypeName.empty());
        EXPECT_EQ(read.mMembers[1].mTypeNameSymbolCrc, 0u);
        EXPECT_EQ(read.mMembers[1].mSize, 16);
        EXPECT_EQ(read.mMembers[1].mReserved, 5u);
    }
}

TEST(VersFile, DamagedFilesAreRefused) {
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(SampleRecord().WriteVers(file));
    const std::vector<uint8_t> good = Body(AllBytes(file));

    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({});                                           // empty body
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 40));  // cut inside the members
    std::vector<uint8_t> format2 = good;
    format2[4] = 2;
    damaged.push_back(format2);
    std::vector<uint8_t> hugeCount = good;
    hugeCount[25] = 0xFF;  // member count 0x7FFFFFFF... beyond what the file holds
    hugeCount[26] = 0xFF;
    hugeCount[27] = 0xFF;
    hugeCount[28] = 0x7F;
    damaged.push_back(hugeCount);
    std::vector<uint8_t> negativeCount = good;
    negativeCount[28] = 0x80;
    damaged.push_back(negativeCount);
    std::vector<uint8_t> longName = good;
    longName[29] = 0xF0;  // first member name longer than the file
    damaged.push_back(longName);
    std::vector<uint8_t> negativeText = {0xFE, 0xFF, 0xFF, 0xFF};
    damaged.push_back(negativeText);
    std::vector<uint8_t> unknownType;  // format 0 naming no registered type
    PutText(unknownType, "NoSuchTypeAnywhere");
    PutU32(unknownType, 1);
    PutU32(unknownType, 4);
    unknownType.push_back('1');
    PutU32(unknownType, 0);
    damaged.push_back(unknownType);

    for (size_t i = 0; i < damaged.size(); ++i) {
        std::vector<uint8_t> bytes = FileAround(damaged[i]);
        SerializedVersionInfo read;
        EXPECT_FALSE(read.ReadVers(StreamOver(bytes))) << "case " << i;
    }
    std::vector<uint8_t> notAStream = {'n', 'o', 'p', 'e', 0, 0, 0, 0};
    SerializedVersionInfo read;
    EXPECT_FALSE(read.ReadVers(StreamOver(notAStream)));
}

TEST(VersStore, FoundRecordsAreKeptAndMissingOnesAnswerNull) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Stored>::GetMetaClassDescription();
    SerializedVersionInfo record = SampleRecord();
    record.mTypeSymbolCrc = d->mHash;
    record.mVersionCrc = 1234;
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(record.WriteVers(file));
    Files()[SerializedVersionInfo::GetFileName(d->mHash, 1234, false).c_str()] = AllBytes(file);
    SerializedVersionInfo::SetVersLocator(&LocateInFiles);

    SerializedVersionInfo* found = SerializedVersionInfo::RetrieveVersionInfo(d->mHash, 1234);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->mFileName.c_str(), "VersStored(ya).vers");
    EXPECT_EQ(found->mMembers.GetSize(), 3);
    Files().clear();  // read once: the store answers from now on
    EXPECT_EQ(SerializedVersionInfo::RetrieveVersionInfo(d->mHash, 1234), found);
    EXPECT_EQ(SerializedVersionInfo::RetrieveVersionInfo(d->mHash, 999), nullptr);
    SerializedVersionInfo::SetVersLocator(nullptr);
}

namespace {
struct VersRaced {
    static constexpr auto kMetaTypeName = MetaName{"VersRaced"};
    int32_t mA = 0;
};
}  // namespace

TEST(VersStore, ThreadsAskingAtOnceShareOneRecord) {
    const MetaClassDescription* d = MetaClassDescription_Typed<VersRaced>::GetMetaClassDescription();
    constexpr int kVersions = 4;
    for (uint32_t v = 0; v < kVersions; ++v) {
        SerializedVersionInfo record = SampleRecord();
        record.mTypeSymbolCrc = d->mHash;
        record.mVersionCrc = 500 + v;
        Ptr<DataStream> file = NewMemory();
        ASSERT_TRUE(record.WriteVers(file));
        Files()[SerializedVersionInfo::GetFileName(d->mHash, 500 + v, false).c_str()] = AllBytes(file);
    }
    SerializedVersionInfo::SetVersLocator(&LocateInFiles);
    constexpr int kThreads = 8;
    std::vector<std::vector<SerializedVersionInfo*>> seen(kThreads, std::vector<SerializedVersionInfo*>(kVersions));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (int v = 0; v < kVersions; ++v) {
                    const int version = (v + t) % kVersions;
                    seen[t][version] = SerializedVersionInfo::RetrieveVersionInfo(d->mHash, 500 + version);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int v = 0; v < kVersions; ++v) {
        ASSERT_NE(seen[0][v], nullptr);
        EXPECT_EQ(seen[0][v]->mVersionCrc, 500u + v);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][v], seen[0][v]);
    }
    SerializedVersionInfo::SetVersLocator(nullptr);
    Files().clear();
}

#include "containers/Map.h"

TEST(VersStore, TheRecordTypesAreDescribed) {
    const MetaClassDescription* record = MetaClassDescription_Typed<SerializedVersionInfo>::GetMetaClassDescription();
    EXPECT_STREQ(record->mpTypeName, "SerializedVersionInfo");
    EXPECT_EQ(record->mpFirstMember, nullptr);
    auto* made = static_cast<SerializedVersionInfo*>(record->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mVersionCrc, 0u);
    made->mMembers.AddElement()->mName = "copied";
    SerializedVersionInfo copy;
    record->Destroy(&copy);
    record->CopyConstruct(&copy, made);
    EXPECT_STREQ(copy.mMembers[0].mName.c_str(), "copied");
    record->Delete(made);

    using Inner = Map<unsigned int, SerializedVersionInfo>;
    using Outer = Map<unsigned long long, Inner>;
    EXPECT_STREQ(MetaClassDescription_Typed<Inner>::GetMetaClassDescription()->mpTypeName,
                 "Map<unsigned int,SerializedVersionInfo,std::less<unsigned int>>");
    EXPECT_STREQ(MetaClassDescription_Typed<Outer>::GetMetaClassDescription()->mpTypeName,
                 "Map<unsigned __int64,Map<unsigned int,SerializedVersionInfo,std::less<unsigned int>>,std::less<unsigned __int64>>");
}
