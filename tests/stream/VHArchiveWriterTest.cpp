#include "stream/VHArchiveWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VectorStream.h"
#include "stream/VHArchive2.h"

using namespace archive_test;
using StreamTestSupport::MakeVector;
using StreamTestSupport::StreamServices;

namespace {

std::string Str(const String& s) {
    return std::string(std::string_view(s));
}

Ptr<DataStream> Blob(const std::string& text) {
    return MakeVector(std::vector<uint8_t>(text.begin(), text.end()));
}

class ArchiveWriter : public ::testing::Test {
protected:
    StreamServices mServices{0};
};

TEST_F(ArchiveWriter, TheSmallestArchiveIsByteExact) {
    VHArchiveWriter writer;
    ASSERT_TRUE(writer.AddResource("a.prop", Blob("hi")));
    Ptr<DataStream> out = MakeVector({});
    uint64_t size = 0;
    ASSERT_TRUE(writer.WritePayload(out, 0, &size));
    Bytes expected;
    expected.U32(VHArchive2::kMagicVersion2).U32(7).U32(1);
    Entry(expected, "a.prop", 0, 2, 0, 0);
    expected.Text("a.prop", true).Text("hi", false);
    EXPECT_EQ(size, 49u);
    EXPECT_EQ(StreamTestSupport::AsVector(out).mBytes, expected.mData);
}

// Names of many lengths, some filling pages to the last byte, round trip with their data; entries come
// out sorted and no name crosses a page end.
TEST_F(ArchiveWriter, RoundTripAcrossNamePages) {
    VHArchiveWriter writer;
    std::vector<std::string> names, data;
    for (int i = 0; i < 40; ++i) {
        names.push_back("dir/" + std::to_string(i) + std::string(size_t(i) * 397 % 9000, 'x'));
        data.push_back(std::string(size_t(i) * 13, char('A' + i % 26)));
    }
    names.push_back(std::string(VHArchive2::kMaxNameLength, 'L'));
    data.push_back("longest");
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(writer.AddResource(names[i].c_str(), Blob(data[i]), 5));

    Ptr<DataStream> out = MakeVector({});
    ASSERT_TRUE(writer.WritePayload(out, 0));
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(out, ResourceAddress()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetVersion(), 2);
    ASSERT_EQ(archive->GetResourceCount(), int32_t(names.size()));
    EXPECT_GT(archive->GetNamePageCount(), 2u);
    const DCArray<VHArchive2::ResourceEntry>& entries = archive->GetEntries();
    for (int i = 0; i < entries.GetSize(); ++i) {
        if (i) {
            EXPECT_LT(entries[i - 1].mNameCRC, entries[i].mNameCRC);
        }
        EXPECT_EQ(entries[i].mPreloadSize, 5u);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const Symbol name(names[i].c_str());
        EXPECT_EQ(Str(archive->GetResourceName(name)), names[i]) << i;
        EXPECT_EQ(ReadAll(archive->OpenResource(name)), data[i]) << i;
        const VHArchive2::ResourceEntry* entry = archive->_FindResource(name);
        ASSERT_TRUE(entry);
        EXPECT_LE(entry->mNamePageOffset + names[i].size() + 1, VHArchive2::kNamePageSize);
    }
    Set<String> listed;
    archive->GetResourceNames(listed, nullptr);
    EXPECT_EQ(listed.size(), names.size());
}

TEST_F(ArchiveWriter, WritesAtAnOffsetAndAnEmptyArchive) {
    VHArchiveWriter writer;
    Ptr<DataStream> out = MakeVector(std::vector<uint8_t>(5, 0xAA));
    uint64_t size = 0;
    ASSERT_TRUE(writer.WritePayload(out, 5, &size));
    EXPECT_EQ(size, 12u);
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(out->GetSubStream(5, 0), ResourceAddress()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetResourceCount(), 0);
}

TEST_F(ArchiveWriter, RefusesNamesItCannotStore) {
    VHArchiveWriter writer;
    EXPECT_TRUE(writer.AddResource("Data.bin", Blob("1")));
    EXPECT_FALSE(writer.AddResource("data.BIN", Blob("2")));  // the same symbol
    EXPECT_FALSE(writer.AddResource("", Blob("3")));
    EXPECT_FALSE(writer.AddResource(String(std::string(VHArchive2::kMaxNameLength + 1, 'n').c_str()), Blob("4")));
    EXPECT_FALSE(writer.AddResource(String("a\0b", 3), Blob("5")));
    EXPECT_FALSE(writer.AddResource("null", Ptr<DataStream>()));
    EXPECT_EQ(writer.GetResourceCount(), 1);
}

TEST_F(ArchiveWriter, FailedOrShortWritesAreReported) {
    VHArchiveWriter writer;
    ASSERT_TRUE(writer.AddResource("a", Blob(std::string(100, 'a'))));
    Ptr<DataStream> failing = MakeVector({});
    StreamTestSupport::AsVector(failing).mbFailWrites = true;
    EXPECT_FALSE(writer.WritePayload(failing, 0));
    for (uint64_t limit : {uint64_t(10), uint64_t(41), uint64_t(100)}) {
        Ptr<DataStream> shortDest = MakeVector({});
        StreamTestSupport::AsVector(shortDest).mWriteLimit = limit;
        uint64_t size = 0;
        EXPECT_FALSE(writer.WritePayload(shortDest, 0, &size)) << limit;
        EXPECT_LE(size, limit);
    }
}

}  // namespace
