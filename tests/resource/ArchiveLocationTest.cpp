#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../stream/VectorStream.h"
#include "TestLocations.h"
#include "foundation/text/StringMask.h"
#include "resource/ResourceConcreteLocation_Archive.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamCacheLocation_Posix.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStream_Container.h"
#include "stream/VHArchiveWriter.h"
#include "../support/RemoveEntry.h"

using StreamTestSupport::MakeVector;
using StreamTestSupport::StreamServices;

namespace {

Ptr<DataStream> Blob(const std::string& text) {
    return MakeVector(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadAll(const Ptr<DataStream>& stream) {
    if (!stream) return "<null>";
    std::string text(stream->GetSize(), '\0');
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = static_cast<uint32_t>(text.size());
    if (!text.empty() && (!stream->Read(op) || op.mProcessedBytes != text.size())) return "<failed>";
    return text;
}

std::vector<std::string> Sorted(const Set<String>& names) {
    std::vector<std::string> out;
    for (const String& name : names) out.emplace_back(std::string_view(name));
    std::sort(out.begin(), out.end());
    return out;
}

// Archives written into a temporary folder and opened through that folder's location, as the game does.
class ArchiveLocationTest : public LocationTest {
protected:
    void SetUp() override {
        LocationTest::SetUp();
        DataStreamFactory::Initialize();
        char folder[] = "/tmp/vh-archive-loc-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        Ptr<ResourceConcreteLocation> data =
            ResourceLocationFactory::CreateDirectory(Symbol("ArchiveData"), String(mRoot.c_str()), false);
        ASSERT_TRUE(data);
        mpFolder = data.get();
        mMade.push_back(mpFolder);
    }
    void TearDown() override {
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        DataStreamFactory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Writes an archive file of (name, bytes) pairs into the folder and answers a read stream over it.
    Ptr<DataStream> WriteArchive(const char* file, const std::vector<std::pair<std::string, std::string>>& resources) {
        VHArchiveWriter writer;
        for (const auto& [name, bytes] : resources)
            if (!writer.AddResource(String(name.c_str()), Blob(bytes))) return nullptr;
        Ptr<DataStream> out = mpFolder->Create(String(file), eResourceAccess_Write);
        if (!out || writer.Write(out, VHArchiveWriter::eContainer_Plain) == 0) return nullptr;
        out = nullptr;
        return mpFolder->Open(Symbol(file), eResourceAccess_Read, eResourceOpen_Existing);
    }

    ResourceLocation_VHArchive* CreateArchive(const char* name, const Ptr<DataStream>& stream,
                                              DataStreamCacheMode mode = eDataStreamCache_None) {
        Ptr<ResourceConcreteLocation> made = ResourceLocationFactory::CreateVHArchive(Symbol(name), stream, mode);
        auto* archive = dynamic_cast<ResourceLocation_VHArchive*>(made.get());
        if (archive) mMade.push_back(archive);
        return archive;
    }

    // Whether the archive's container currently reads from something other than the file.
    static bool ReadsFromCopy(ResourceLocation_VHArchive* location) {
        auto* container = static_cast<DataStream_Container*>(location->GetArchive()->GetDataStream().get());
        DataStreamContainerImpl* state = container->GetState().get();
        return state->GetCurrentStream() != state->mpBaseStream;
    }

    StreamServices mServices{0};
    std::string mRoot;
    ResourceConcreteLocation* mpFolder = nullptr;
};

TEST_F(ArchiveLocationTest, ServesLookupsOpensAndMaskedListings) {
    ResourceLocation_VHArchive* archive =
        CreateArchive("Pack", WriteArchive("pack.vha", {{"a.prop", "alpha"}, {"b.prop", ""}, {"c.txt", "charlie"}}));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(std::string_view(archive->GetArchiveName()), "pack.vha");
    EXPECT_FALSE(archive->IsActive());

    EXPECT_TRUE(archive->HasResource(Symbol("A.PROP")));
    EXPECT_FALSE(archive->HasResource(Symbol("d.prop")));
    EXPECT_EQ(archive->GetAccess(Symbol("a.prop")), eResourceAccess_Read);
    EXPECT_EQ(archive->GetAccess(Symbol("d.prop")), eResourceAccess_None);
    EXPECT_EQ(std::string_view(archive->GetResourceName(Symbol("c.txt"))), "c.txt");

    EXPECT_EQ(ReadAll(archive->Open(Symbol("a.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "alpha");
    EXPECT_EQ(ReadAll(archive->Open(Symbol("b.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "");
    EXPECT_FALSE(archive->Open(Symbol("d.prop"), eResourceAccess_Read, eResourceOpen_Existing));
    ResourceInfo info;
    ASSERT_TRUE(archive->GetResourceInfo(Symbol("c.txt"), info));
    EXPECT_EQ(info.mSize, 7u);
    EXPECT_FALSE(archive->GetResourceInfo(Symbol("d.prop"), info));

    StringMask props("*.prop");
    Set<String> names;
    archive->GetResourceNames(names, &props);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a.prop", "b.prop"}));
    Set<Symbol> symbols;
    archive->GetResources(symbols, &props);
    EXPECT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols.count(Symbol("a.prop")), 1u);
    // The lookup through the location graph finds the archive itself.
    EXPECT_EQ(archive->LocateResource(Symbol("c.txt")).get(), archive);

    // A second archive location under the same name is the first one; the stream is not even read.
    Ptr<DataStream> garbage = Blob("not an archive");
    EXPECT_EQ(ResourceLocationFactory::CreateVHArchive(Symbol("Pack"), garbage, eDataStreamCache_None).get(), archive);
}

TEST_F(ArchiveLocationTest, FindsArchivesByTheirExactFileName) {
    ResourceLocation_VHArchive* first = CreateArchive("First", WriteArchive("one.vha", {{"x", "1"}}));
    ResourceLocation_VHArchive* second = CreateArchive("Second", WriteArchive("two.vha", {{"y", "2"}}));
    // An archive whose stream no location holds gets no file name.
    Ptr<DataStream> loose = mpFolder->Open(Symbol("one.vha"), eResourceAccess_Read, eResourceOpen_Existing);
    ResourceLocation_VHArchive* anonymous = CreateArchive("Loose", Blob(ReadAll(loose)));
    ASSERT_TRUE(first && second && anonymous);
    EXPECT_TRUE(anonymous->GetArchiveName().empty());

    EXPECT_EQ(ResourceLocationUtil::FindArchive(String("two.vha")).get(), second);
    EXPECT_EQ(ResourceLocationUtil::FindArchive(String("one.vha")).get(), first);
    EXPECT_FALSE(ResourceLocationUtil::FindArchive(String("ONE.VHA")));
    EXPECT_FALSE(ResourceLocationUtil::FindArchive(String("one.vh")));

    Set<String> names;
    ResourceLocationUtil::FindArchives(names, StringMask("*.vha"));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"one.vha", "two.vha"}));

    EXPECT_EQ(ResourceLocationUtil::GetArchive(Ptr<ResourceConcreteLocation>(first)), first->GetArchive());
    EXPECT_EQ(ResourceLocationUtil::GetArchive(Ptr<ResourceConcreteLocation>(mpFolder)), nullptr);
    EXPECT_EQ(ResourceLocationUtil::GetArchive(nullptr), nullptr);
}

TEST_F(ArchiveLocationTest, AnUnreadableStreamRegistersNothing) {
    EXPECT_FALSE(ResourceLocationFactory::CreateVHArchive(Symbol("Bad"), Blob("VHCNgarbage"), eDataStreamCache_None));
    EXPECT_FALSE(ResourceLocationFactory::CreateVHArchive(Symbol("Bad"), nullptr, eDataStreamCache_None));
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("Bad")));
}

TEST_F(ArchiveLocationTest, EveryWriteFails) {
    ResourceLocation_VHArchive* archive = CreateArchive("Pack", WriteArchive("pack.vha", {{"a.prop", "alpha"}}));
    ASSERT_NE(archive, nullptr);
    const Symbol name("a.prop");
    EXPECT_FALSE(archive->Open(name, eResourceAccess_Write, eResourceOpen_Existing));
    EXPECT_FALSE(archive->Open(name, eResourceAccess_ReadWrite, eResourceOpen_Existing));
    EXPECT_FALSE(archive->Create(String("new.prop"), eResourceAccess_Write));
    EXPECT_FALSE(archive->SetAccess(name, eResourceAccess_ReadWrite));
    EXPECT_FALSE(archive->Lock(name));
    EXPECT_FALSE(archive->Unlock(name));
    EXPECT_FALSE(archive->Delete(name));
    EXPECT_FALSE(archive->Rename(name, String("b.prop")));
    EXPECT_EQ(archive->GetAccess(name), eResourceAccess_Read);
    EXPECT_EQ(ReadAll(archive->Open(name, eResourceAccess_Read, eResourceOpen_Existing)), "alpha");
}

TEST_F(ArchiveLocationTest, CacheModeTransitions) {
    ResourceLocation_VHArchive* archive = CreateArchive("Pack", WriteArchive("pack.vha", {{"a.prop", "alpha"}}));
    ASSERT_NE(archive, nullptr);

    // No mode stored: activation starts nothing; deactivation of a location that does not cache only
    // clears the flag.
    archive->Activate();
    EXPECT_TRUE(archive->IsActive());
    EXPECT_FALSE(archive->IsCachingStarted());
    archive->Deactivate();
    EXPECT_FALSE(archive->IsActive());

    // Memory caching starts on request whether active or not, and other requests leave it alone.
    archive->SetCachingMode(eDataStreamCache_Memory);
    EXPECT_TRUE(archive->IsCachingStarted());
    EXPECT_TRUE(ReadsFromCopy(archive));
    archive->SetCachingMode(eDataStreamCache_DiskSync);
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_Memory);
    EXPECT_TRUE(ReadsFromCopy(archive));
    EXPECT_EQ(ReadAll(archive->Open(Symbol("a.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "alpha");
    archive->SetCachingMode(eDataStreamCache_None);
    EXPECT_FALSE(archive->IsCachingStarted());
    EXPECT_FALSE(ReadsFromCopy(archive));
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_None);

    // A stored mode starts with activation and ends with deactivation.
    archive->StoreCacheMode(eDataStreamCache_Memory);
    archive->Activate();
    EXPECT_TRUE(archive->IsCachingStarted());
    EXPECT_TRUE(ReadsFromCopy(archive));
    archive->Deactivate();
    EXPECT_FALSE(archive->IsCachingStarted());
    EXPECT_FALSE(ReadsFromCopy(archive));
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_Memory);

    // Disk modes: the only change while caching is 2 to 1.
    archive->SetCachingMode(eDataStreamCache_DiskAsync);
    EXPECT_TRUE(archive->IsCachingStarted());
    archive->SetCachingMode(eDataStreamCache_Memory);
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_DiskAsync);
    archive->SetCachingMode(eDataStreamCache_DiskSync);
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_DiskSync);
    archive->SetCachingMode(eDataStreamCache_DiskAsync);
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_DiskSync);
    EXPECT_TRUE(archive->IsCachingStarted());
    // No disk cache runs in this test: nothing is being filled.
    EXPECT_FALSE(archive->IsCaching());
}

TEST_F(ArchiveLocationTest, UpdateArchiveReplacesOnlyWithAReadableArchive) {
    ResourceLocation_VHArchive* archive = CreateArchive("Pack", WriteArchive("pack.vha", {{"a.prop", "alpha"}}));
    ASSERT_NE(archive, nullptr);
    Ptr<ResourceConcreteLocation> location(archive);
    archive->Activate();
    archive->SetCachingMode(eDataStreamCache_Memory);

    EXPECT_EQ(ResourceLocationUtil::UpdateArchive(location, Blob("garbage")), nullptr);
    EXPECT_TRUE(archive->HasResource(Symbol("a.prop")));
    EXPECT_EQ(ResourceLocationUtil::UpdateArchive(Ptr<ResourceConcreteLocation>(mpFolder),
                                                  WriteArchive("other.vha", {{"z", "zz"}})),
              nullptr);

    VHArchive2* updated = ResourceLocationUtil::UpdateArchive(location, WriteArchive("v2.vha", {{"b.prop", "beta"}}));
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(archive->GetArchive(), updated);
    EXPECT_FALSE(archive->HasResource(Symbol("a.prop")));
    EXPECT_EQ(ReadAll(archive->Open(Symbol("b.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "beta");
    // Flags, mode and the archive name are kept; caching carries over to the new archive.
    EXPECT_TRUE(archive->IsActive());
    EXPECT_TRUE(archive->IsCachingStarted());
    EXPECT_EQ(archive->GetCacheMode(), eDataStreamCache_Memory);
    EXPECT_EQ(std::string_view(archive->GetArchiveName()), "pack.vha");
    EXPECT_TRUE(ReadsFromCopy(archive));
}

// Names live in pages that the archive reads through one buffer; threads asking for names on different
// pages must each get their own.
TEST_F(ArchiveLocationTest, NamesOnManyThreads) {
    std::vector<std::pair<std::string, std::string>> resources;
    for (int i = 0; i < 12; ++i) resources.emplace_back(std::to_string(i) + std::string(20000, char('a' + i)), "x");
    ResourceLocation_VHArchive* archive = CreateArchive("Pack", WriteArchive("names.vha", resources));
    ASSERT_NE(archive, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 60; ++round) {
                const std::string& name = resources[(round * 5 + t * 3) % resources.size()].first;
                if (std::string_view(archive->GetResourceName(Symbol(name.c_str()))) != name) ++wrong;
                if (round % 20 == 0) {
                    Set<String> names;
                    StringMask mask("1*");
                    archive->GetResourceNames(names, &mask);
                    if (names.size() != 3) ++wrong;  // "1", "10", "11"
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ArchiveLocationTest, DiskCachingRunsThroughTheCacheManager) {
    ResourceLocation_VHArchive* archive = CreateArchive("Pack", WriteArchive("pack.vha", {{"a.prop", "alpha"}}));
    ASSERT_NE(archive, nullptr);
    char folder[] = "/tmp/vh-archive-cache-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string cache = folder;
    DataStreamCacheManager::SetLocationFinder([cache]() -> std::unique_ptr<DataStreamCacheLocation> {
        return std::make_unique<DataStreamCacheLocation_Posix>(String(cache.c_str()));
    });
    DataStreamCacheManager::Initialize();

    // Filling in the background has not begun before the first update; 2 to 1 completes it at once.
    archive->SetCachingMode(eDataStreamCache_DiskAsync);
    EXPECT_TRUE(archive->IsCaching());
    archive->SetCachingMode(eDataStreamCache_DiskSync);
    EXPECT_FALSE(archive->IsCaching());
    EXPECT_TRUE(ReadsFromCopy(archive));
    EXPECT_EQ(ReadAll(archive->Open(Symbol("a.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "alpha");
    archive->SetCachingMode(eDataStreamCache_None);
    EXPECT_FALSE(ReadsFromCopy(archive));

    DataStreamCacheManager::Shutdown();
    DataStreamCacheManager::SetLocationFinder(nullptr);
    nftw(cache.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace
