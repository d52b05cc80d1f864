#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VectorStream.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"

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
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(writer.AddResource(names[i].c_str(), Blob(data[i]), 5));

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
    EXPECT_FALSE(
        writer.AddResource(String(std::string(VHArchive2::kMaxNameLength + 1, 'n').c_str()), Blob("4")));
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

namespace {

class ArchiveInContainer : public ::testing::Test {
protected:
    void SetUp() override {
        DataStreamFactory::Initialize();
        Blowfish::Initialize();
        DataStreamContainer::InitializeCache();
    }
    void TearDown() override {
        DataStreamContainer::ShutdownCache();
        Blowfish::Shutdown();
        DataStreamFactory::Shutdown();
    }
    StreamServices mServices{2};
};

// The smallest container file of an archive: a plain container of the one-entry archive, 61 bytes.
TEST_F(ArchiveInContainer, HandBuiltOneEntryArchive) {
    Bytes file;
    file.U32(DataStreamContainer::kMagicPlain).U64(49);
    file.U32(VHArchive2::kMagicVersion2).U32(7).U32(1);
    Entry(file, "a.prop", 0, 2, 0, 0);
    file.Text("a.prop", true).Text("hi", false);
    ASSERT_EQ(file.Size(), 61u);

    Ptr<DataStream> stream = MakeVector(file.mData);
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(stream));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->HasResource("A.PROP"));
    Ptr<DataStream> resource = archive->OpenResource("a.prop");
    ASSERT_TRUE(resource);
    EXPECT_EQ(ReadAll(resource), "hi");
    EXPECT_EQ(Str(archive->GetResourceName("a.prop")), "a.prop");
    EXPECT_FALSE(archive->IsCompressed());
    EXPECT_FALSE(archive->IsEncrypted());

    // The archive is a container location of the file; its resources are its children.
    EXPECT_EQ(archive->GetAddress().mKind, ResourceAddress::kArchive);
    EXPECT_EQ(resource->GetResourceAddress().mKind, ResourceAddress::kArchive);
    EXPECT_TRUE(resource->GetResourceAddress().mName == Symbol("a.prop"));
    EXPECT_EQ(resource->GetResourceAddress().mpParent, ResourceAddress::InsertParent(archive->GetAddress()));

    // The same bytes without their container are no archive file.
    Bytes bare;
    bare.mData.assign(file.mData.begin() + 12, file.mData.end());
    EXPECT_FALSE(VHArchive2::Load(MakeVector(bare.mData)));
    EXPECT_FALSE(VHArchive2::Load(Ptr<DataStream>()));
}

TEST_F(ArchiveInContainer, WriterRoundTripsInEveryContainerKind) {
    std::vector<std::string> names, data;
    for (int i = 0; i < 30; ++i) {
        names.push_back("folder/resource" + std::to_string(i) + ".bin");
        std::string bytes;
        for (int j = 0; j < i * 3001; ++j) bytes.push_back(char('a' + (j * 7 + i) % 23));
        data.push_back(bytes);
    }
    VHArchiveWriter writer;
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(writer.AddResource(names[i].c_str(), Blob(data[i])));

    for (VHArchiveWriter::ContainerKind kind :
         {VHArchiveWriter::eContainer_Plain, VHArchiveWriter::eContainer_Compressed,
          VHArchiveWriter::eContainer_Enciphered}) {
        Ptr<DataStream> file = MakeVector({});
        const uint64_t length = writer.Write(file, kind);
        ASSERT_GT(length, 0u) << kind;
        EXPECT_EQ(length, file->GetSize()) << kind;
        std::unique_ptr<VHArchive2> archive(VHArchive2::Load(file));
        ASSERT_TRUE(archive) << kind;
        EXPECT_EQ(archive->IsCompressed(), kind != VHArchiveWriter::eContainer_Plain);
        EXPECT_EQ(archive->IsEncrypted(), kind == VHArchiveWriter::eContainer_Enciphered);
        for (size_t i = 0; i < names.size(); ++i) {
            const Symbol name(names[i].c_str());
            EXPECT_EQ(ReadAll(archive->OpenResource(name)), data[i]) << kind << " " << i;
            EXPECT_EQ(Str(archive->GetResourceName(name)), names[i]) << kind << " " << i;
        }
        const Symbol last(names.back().c_str());
        if (kind == VHArchiveWriter::eContainer_Plain)
            EXPECT_EQ(archive->GetCompressedSize(last), data.back().size());
        else
            EXPECT_LT(archive->GetCompressedSize(last), data.back().size());
        EXPECT_EQ(archive->GetCompressedSize("missing"), 0u);

        // Reading from a memory copy of the file until the cache ends.
        EXPECT_TRUE(archive->BeginCache(eDataStreamCache_Memory)) << kind;
        EXPECT_EQ(ReadAll(archive->OpenResource(Symbol(names[7].c_str()))), data[7]) << kind;
        EXPECT_TRUE(archive->EndCache());
        EXPECT_FALSE(archive->CachingInProgress());
    }
}

}  // namespace
