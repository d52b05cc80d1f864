#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/StringMask.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceConcreteLocation_Bundle.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "BundleTestSupport.h"
#include "FileSizeLimit.h"
#include "TestLocations.h"
#include "../support/RemoveEntry.h"

namespace {

// A small resource type whose value shows whether the right bytes came back; it can be told to fail when
// written.
std::atomic<bool> gFailNoteWrites{false};
struct BtNote {
    static constexpr auto kMetaTypeName = MetaName{"BtNote"};
    int32_t mValue = 0;
    static MetaOpResult SerializeAsync(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData) {
        if (gFailNoteWrites && static_cast<MetaStream*>(userData)->IsWrite()) return eMetaOpResultFailure;
        return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BtNote>(d, {.mpExtension = "btnote"}, META_MEMBER(BtNote, mValue, 0),
                             MetaOp{eMetaOpSerializeAsync, &SerializeAsync});
    }
};

const MetaClassDescription* NoteType() {
    return MetaClassDescription_Typed<BtNote>::GetMetaClassDescription();
}
const MetaClassDescription* PropType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}
const MetaClassDescription* BundleType() {
    return MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
}

// The bundle's stored file (uncompressed, so the sections can be inspected and patched).
std::vector<uint8_t> WriteBundle(ResourceBundle& bundle) {
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bundle-test"), 0x1000, nullptr);
    MetaStream stream;
    if (!stream.Attach(target, eMetaStream_Write, MetaStreamParams{})) return {};
    if (PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) !=
        eMetaOpResultSuccess)
        return {};
    stream.Close();
    return serialization_test::AllBytes(target);
}

MetaOpResult ReadBundle(std::vector<uint8_t>& bytes, ResourceBundle& bundle) {
    MetaStream stream;
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryStream(Symbol("bundle-bytes"), bytes.data(), bytes.size());
    if (!stream.Attach(source, eMetaStream_Read, MetaStreamParams{})) return eMetaOpResultFailure;
    const MetaOpResult result =
        PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    stream.Close();
    return result;
}

size_t Find(const std::vector<uint8_t>& bytes, const void* pattern, size_t size) {
    for (size_t i = 0; i + size <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, pattern, size) == 0) return i;
    return std::string::npos;
}

uint64_t Read64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}
uint32_t Read32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
void Write32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->AttemptKeepLoaded(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

std::atomic<int> gFinished{0};
std::atomic<int> gFinishedOk{0};
void NoteFinished(ResourceBundle*, bool success, void*) {
    ++gFinished;
    if (success) ++gFinishedOk;
}
std::atomic<int> gPreSaves{0};
std::atomic<int> gPostSaves{0};
std::atomic<int> gRetries{0};

// A handle cache, the main-thread queues, the job system and a folder location, fresh per test.
class ResourceBundleTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        LocationTest::SetUp();
        char folder[] = "/tmp/vh-bundles-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        mFolder =
            ResourceLocationFactory::CreateDirectory(Symbol("<BundleTest>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mFolder);
        mMade.push_back(mFolder.get());
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0,
                                                   Ptr<ResourceLogicalLocation>(mFolder.get()));
        gFinished = gFinishedOk = gPreSaves = gPostSaves = gRetries = 0;
        ResourceBundle::SaveObserver observer;
        observer.mpOnPreSave = [] { ++gPreSaves; };
        observer.mpOnPostSave = [] { ++gPostSaves; };
        observer.mpBeforeRetry = [] { ++gRetries; };
        ResourceBundle::SetSaveObserver(observer);
    }
    void TearDown() override {
        ResourceBundle::WaitForAyncOperations();
        ResourceBundle::SetSaveObserver(ResourceBundle::SaveObserver());
        mBundle = HandleBase();
        MainThreadActions::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        // Bundle locations stay registered for the run; those of this test go with its folder.
        DeleteBundleLocations();
        mFolder = nullptr;
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    ResourceAddress FileAddress(const char* name) {
        return mFolder->GetResourceAddress().CreateChildAddress(Symbol(name));
    }

    // A new bundle in the cache under the folder's name `name` (the file need not exist).
    ResourceBundle* NewCachedBundle(const char* name) {
        auto* bundle = new ResourceBundle;
        mBundle =
            HandleObjectInfoCache::smSingleton->AddCachedObject(FileAddress(name), bundle, BundleType());
        return bundle;
    }

    // The bundle stored in the folder under `name`, loaded through its handle.
    ResourceBundle* LoadBundle(const char* name) {
        mBundle = HandleObjectInfoCache::smSingleton->RetrieveObject(FileAddress(name), BundleType());
        HandleObjectInfo* info = mBundle.GetHandleObjectInfo();
        if (info == nullptr || mBundle.IsNotFound()) return nullptr;
        info->EnsureIsLoaded();
        return static_cast<ResourceBundle*>(info->mpObject.load());
    }

    std::string ReadFile(const char* name) {
        std::ifstream in(mRoot + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static BtNote* NoteOf(const HandleBase& handle) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info == nullptr || handle.IsNotFound()) return nullptr;
        info->EnsureIsLoaded();
        return static_cast<BtNote*>(info->mpObject.load());
    }

    void Pump() {
        while (gFinished == 0) JobCallbacks::Get()->CallCallbacks(0);
    }

    // A bundle file "<name>" holding notes named note<i>.btnote with values base + i.
    void StoreNotes(const char* name, int count, int base) {
        ASSERT_TRUE(mFolder->Create(String(name), eResourceAccess_Write));
        ResourceBundle* bundle = NewCachedBundle(name);
        for (int i = 0; i < count; ++i) {
            const std::string note = "note" + std::to_string(i) + ".btnote";
            HandleBase handle = bundle->CreateResource(String(note.c_str()), NoteType());
            ASSERT_NE(NoteOf(handle), nullptr);
            NoteOf(handle)->mValue = base + i;
        }
        gFinished = 0;
        ASSERT_TRUE(bundle->Save(String(name), mFolder, &NoteFinished, nullptr));
        Pump();
        ASSERT_EQ(gFinishedOk, 1);
        gFinished = gFinishedOk = gPreSaves = gPostSaves = gRetries = 0;
        mBundle = HandleBase();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
    }

    std::string mRoot;
    Ptr<ResourceConcreteLocation> mFolder;
    HandleBase mBundle;
};

TEST_F(ResourceBundleTest, DefaultSectionOfASingleEntry) {
    ResourceBundle* bundle = NewCachedBundle("layout.bundle");
    HandleBase meta = bundle->CreateResource(String("metadata_save.prop"), PropType());
    ASSERT_FALSE(meta.IsEmpty());
    std::vector<uint8_t> bytes = WriteBundle(*bundle);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bundle->mResourceInfo[0].mKind, ResourceBundle::eResourceInfo_Internal);

    MetaStream stream;
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryStream(Symbol("layout"), bytes.data(), bytes.size());
    ASSERT_TRUE(stream.Attach(source, eMetaStream_Read, MetaStreamParams{}));
    ASSERT_EQ(stream.GetSize(), 48u);
    uint8_t table[48];
    ASSERT_EQ(stream.ReadData(table, 48), 48u);
    ASSERT_TRUE(stream.BeginAsyncSection());
    const uint64_t nestedSize = stream.GetSize();
    stream.EndAsyncSection();
    stream.Close();

    EXPECT_EQ(Read32(table), 1u);      // version
    EXPECT_EQ(Read32(table + 4), 1u);  // count
    EXPECT_EQ(Read32(table + 8), 0u);  // offset
    EXPECT_GT(nestedSize, 0u);
    EXPECT_EQ(Read32(table + 12), nestedSize);
    EXPECT_EQ(std::memcmp(table + 16, "metadata_save.p\0", 16), 0);
    EXPECT_EQ(Read64(table + 32), 0xF4E774A9F78844CFull);
    Symbol typeSymbol;
    PropType()->GetDescriptionSymbol(typeSymbol);
    EXPECT_EQ(Read64(table + 40), typeSymbol.mCrc64);
}

TEST_F(ResourceBundleTest, EntriesByNameSymbol) {
    ResourceBundle* bundle = NewCachedBundle("entries.bundle");
    const String longName("a_rather_long_resource_name.btnote");
    HandleBase created = bundle->CreateResource(longName, NoteType());
    ASSERT_NE(NoteOf(created), nullptr);
    // Asking again gives the same entry, not a second one.
    EXPECT_EQ(bundle->CreateResource(longName, NoteType()).GetHandleObjectInfo(),
              created.GetHandleObjectInfo());
    EXPECT_EQ(bundle->mResourceInfo.GetSize(), 1);
    EXPECT_EQ(bundle->GetResource(Symbol(longName)).GetHandleObjectInfo(), created.GetHandleObjectInfo());
    EXPECT_EQ(std::string(bundle->GetResourceName(Symbol(longName)).c_str()), "a_rather_long_r");
    EXPECT_EQ(bundle->GetResourceDescription(Symbol(longName)), NoteType());
    EXPECT_TRUE(bundle->GetResource(Symbol("missing")).IsNotFound());
    EXPECT_TRUE(bundle->GetResourceName(Symbol("missing")).empty());

    // Removing an entry moves the last one into its slot.
    bundle->CreateResource(String("b.btnote"), NoteType());
    bundle->CreateResource(String("c.btnote"), NoteType());
    EXPECT_TRUE(bundle->RemoveResource(Symbol(longName)));
    ASSERT_EQ(bundle->mResourceInfo.GetSize(), 2);
    EXPECT_EQ(bundle->mResourceInfo[0].mResNameSymbol, Symbol("c.btnote"));
    EXPECT_EQ(bundle->mResourceInfo[1].mResNameSymbol, Symbol("b.btnote"));
    EXPECT_FALSE(bundle->RemoveResource(Symbol(longName)));

    // Without a location nothing can be created.
    ResourceBundle loose;
    EXPECT_TRUE(loose.CreateResource(String("x.btnote"), NoteType()).IsEmpty());
}

TEST_F(ResourceBundleTest, ResourcesReadBackThroughTheBundleLocation) {
    StoreNotes("notes.bundle", 3, 40);
    ResourceBundle* bundle = LoadBundle("notes.bundle");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->mVersion, 1);
    ASSERT_EQ(bundle->mResourceInfo.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string note = "note" + std::to_string(i) + ".btnote";
        BtNote* object = NoteOf(bundle->GetResource(Symbol(note.c_str())));
        ASSERT_NE(object, nullptr) << note;
        EXPECT_EQ(object->mValue, 40 + i);
    }
}

TEST_F(ResourceBundleTest, BundleLocationOperations) {
    ASSERT_TRUE(mFolder->Create(String("loc.bundle"), eResourceAccess_Write));
    ResourceBundle* bundle = NewCachedBundle("loc.bundle");
    bundle->CreateResource(String("metadata_save.prop"), PropType());
    bundle->CreateResource(String("n.btnote"), NoteType());
    ASSERT_TRUE(bundle->mpBundleLocation);
    ResourceConcreteLocation* location = bundle->mpBundleLocation.get();
    EXPECT_EQ(location->GetName(), Symbol("<BundleTest>/loc.bundle/"));

    Set<Symbol> props;
    StringMask propMask("*.prop");
    EXPECT_TRUE(location->GetResources(props, &propMask));
    EXPECT_EQ(props.size(), 1u);
    EXPECT_EQ(props.count(Symbol("metadata_save.prop")), 1u);
    Set<Symbol> none;
    StringMask plain("metadata_save.prop");
    EXPECT_FALSE(location->GetResources(none, &plain));
    EXPECT_TRUE(none.empty());
    Set<Symbol> all;
    EXPECT_TRUE(location->GetResources(all, nullptr));
    EXPECT_EQ(all.size(), 2u);

    EXPECT_EQ(location->GetAccess(Symbol("n.btnote")), eResourceAccess_ReadWrite);
    EXPECT_EQ(location->GetAccess(Symbol("gone.btnote")), eResourceAccess_None);
    // Created entries are not stored yet; writing is never served.
    EXPECT_FALSE(location->Open(Symbol("n.btnote"), eResourceAccess_Read, eResourceOpen_Existing));
    ASSERT_TRUE(bundle->Save(String("loc.bundle"), mFolder, &NoteFinished, nullptr));
    Pump();
    EXPECT_TRUE(location->Open(Symbol("n.btnote"), eResourceAccess_Read, eResourceOpen_Existing));
    EXPECT_FALSE(location->Open(Symbol("n.btnote"), eResourceAccess_Write, eResourceOpen_Existing));
    EXPECT_FALSE(location->Open(Symbol("n.btnote"), eResourceAccess_ReadWrite, eResourceOpen_Existing));

    EXPECT_TRUE(location->Delete(Symbol("n.btnote")));
    EXPECT_FALSE(location->Delete(Symbol("n.btnote")));
    EXPECT_FALSE(location->HasResource(Symbol("n.btnote")));
}

TEST_F(ResourceBundleTest, BundlesWithoutALocationAreNumbered) {
    // Records of objects that live only in the cache: no location holds them.
    HandleBase a(HandleObjectInfo::Alloc(ResourceAddress(Symbol("first"), ResourceAddress::kCache),
                                         BundleType(), nullptr));
    HandleBase b(HandleObjectInfo::Alloc(ResourceAddress(Symbol("second"), ResourceAddress::kCache),
                                         BundleType(), nullptr));
    ASSERT_FALSE(a.GetHandleObjectInfo()->GetLocation());
    // The second bundle lives where the first one lived: its name must still be new.
    alignas(ResourceBundle) unsigned char storage[sizeof(ResourceBundle)];
    auto* first = new (storage) ResourceBundle;
    ASSERT_EQ(ResourceBundle::MetaOperation_AddToCache(first, BundleType(), nullptr, a.GetHandleObjectInfo()),
              eMetaOpResultSuccess);
    const std::string name(first->mName.c_str());
    ASSERT_TRUE(first->mpBundleLocation);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(first->mpBundleLocation->GetName(), Symbol((std::string("<Cache>/") + name + "/").c_str()));
    const ResourceConcreteLocation* firstLocation = first->mpBundleLocation.get();
    ResourceBundle::MetaOperation_RemoveFromCache(first, BundleType(), nullptr, a.GetHandleObjectInfo());
    EXPECT_EQ(first->mpHandleObjectInfo, nullptr);
    first->~ResourceBundle();

    auto* second = new (storage) ResourceBundle;
    ASSERT_EQ(
        ResourceBundle::MetaOperation_AddToCache(second, BundleType(), nullptr, b.GetHandleObjectInfo()),
        eMetaOpResultSuccess);
    EXPECT_NE(std::string(second->mName.c_str()), name);
    EXPECT_NE(second->mpBundleLocation.get(), firstLocation);
    ResourceBundle::MetaOperation_RemoveFromCache(second, BundleType(), nullptr, b.GetHandleObjectInfo());
    second->~ResourceBundle();
}

TEST_F(ResourceBundleTest, OlderStoredFormReadsTheSameEntries) {
    // Two notes as nested streams in the async section, described by the older table.
    OlderBundle old;
    OlderBundleFile file = WriteOlderBundle<BtNote>("first.btnote", "second.btnote", old);
    ASSERT_FALSE(file.mBytes.empty());
    SerializedVersionInfo::SetVersLocator(&serialization_test::LocateInFiles);

    ResourceBundle read;
    const MetaOpResult result = ReadBundle(file.mBytes, read);
    SerializedVersionInfo::SetVersLocator(nullptr);
    ASSERT_EQ(result, eMetaOpResultSuccess);
    EXPECT_EQ(read.mVersion, 0);
    ASSERT_EQ(read.mResourceInfo.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        ResourceBundle::ResourceInfo& entry = read.mResourceInfo[i];
        EXPECT_EQ(entry.mResNameSymbol, old.mResourceInfo[i].mResName);
        EXPECT_EQ(entry.mStreamOffset, old.mResourceInfo[i].mStreamOffset);
        EXPECT_EQ(entry.mStreamSize, old.mResourceInfo[i].mStreamSize);
        EXPECT_EQ(entry.mpResourceDescription, NoteType());
        EXPECT_EQ(entry.mShortName[0], '\0');
        entry.mKind = ResourceBundle::eResourceInfo_Internal;
        MetaStream nested;
        ASSERT_TRUE(nested.Attach(read.OpenResourceStream(entry.mResNameSymbol), eMetaStream_Read,
                                  MetaStreamParams{}));
        BtNote note;
        EXPECT_EQ(
            PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &nested),
            eMetaOpResultSuccess);
        EXPECT_EQ(note.mValue, 60 + i);
    }
}

// Damaged stored tables are refused, never read past their section.
TEST_F(ResourceBundleTest, DamagedTablesAreRefused) {
    ResourceBundle* bundle = NewCachedBundle("damaged.bundle");
    NoteOf(bundle->CreateResource(String("only.btnote"), NoteType()))->mValue = 5;
    const std::vector<uint8_t> good = WriteBundle(*bundle);
    const size_t name = Find(good, "only.btnote", 11);
    ASSERT_NE(name, std::string::npos);
    const size_t count = name - 12, offset = name - 8, size = name - 4;
    ASSERT_EQ(Read32(good.data() + count), 1u);

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"count larger than the table", count, 2},       {"huge count", count, 0x7FFFFFFF},
        {"negative count", count, 0xFFFFFFFF},           {"range past the section", size, 0x10000},
        {"offset past the section", offset, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        Write32(bytes.data() + c.at, c.value);
        ResourceBundle read;
        EXPECT_EQ(ReadBundle(bytes, read), eMetaOpResultFailure) << c.what;
        EXPECT_EQ(read.mResourceInfo.GetSize(), 0) << c.what;
    }

    // A short name that fills its 16 bytes is cut to 15 characters.
    std::vector<uint8_t> bytes = good;
    std::memset(bytes.data() + name, 'x', 16);
    ResourceBundle read;
    ASSERT_EQ(ReadBundle(bytes, read), eMetaOpResultSuccess);
    EXPECT_EQ(std::string(read.GetResourceName(Symbol("only.btnote")).c_str()), std::string(15, 'x'));
}

TEST_F(ResourceBundleTest, SaveIntoTheFileItWasLoadedFrom) {
    StoreNotes("slot.bundle", 2, 10);
    const int32_t writesBefore = ResourceBundle::sAsyncWriteCount.load();
    ResourceBundle* bundle = LoadBundle("slot.bundle");
    ASSERT_NE(bundle, nullptr);
    // Change one note; the other stays unloaded and is carried over as stored bytes.
    NoteOf(bundle->GetResource(Symbol("note0.btnote")))->mValue = 77;
    ASSERT_TRUE(bundle->Save(String("slot.bundle"), mFolder, &NoteFinished, nullptr));
    EXPECT_GT(ResourceBundle::sAsyncWriteCount.load(), writesBefore);
    Pump();
    EXPECT_EQ(gFinishedOk, 1);
    EXPECT_EQ(gPreSaves, 1);
    EXPECT_EQ(gPostSaves, 1);
    EXPECT_EQ(ResourceBundle::sAsyncWriteCount.load(), writesBefore);

    mBundle = HandleBase();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
    bundle = LoadBundle("slot.bundle");
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(NoteOf(bundle->GetResource(Symbol("note0.btnote"))), nullptr);
    EXPECT_EQ(NoteOf(bundle->GetResource(Symbol("note0.btnote")))->mValue, 77);
    ASSERT_NE(NoteOf(bundle->GetResource(Symbol("note1.btnote"))), nullptr);
    EXPECT_EQ(NoteOf(bundle->GetResource(Symbol("note1.btnote")))->mValue, 11);
}

TEST_F(ResourceBundleTest, SecondSaveWaitsForTheFirstAndStreamsCanBeHandedBack) {
    StoreNotes("twice.bundle", 2, 50);
    ResourceBundle* bundle = LoadBundle("twice.bundle");
    ASSERT_NE(bundle, nullptr);
    NoteOf(bundle->GetResource(Symbol("note0.btnote")))->mValue = 1;
    ASSERT_TRUE(bundle->Save(String("twice.bundle"), mFolder, &NoteFinished, nullptr));
    NoteOf(bundle->GetResource(Symbol("note0.btnote")))->mValue = 2;
    ASSERT_TRUE(bundle->Save(String("twice.bundle"), mFolder, &NoteFinished, nullptr));
    EXPECT_EQ(gFinished, 1);  // the first one's completion ran before the second serialized
    while (gFinished < 2) JobCallbacks::Get()->CallCallbacks(0);
    EXPECT_EQ(gFinishedOk, 2);

    ResourceBundle::ReleaseResourceStreams();
    EXPECT_FALSE(bundle->mpResourceStream);
    EXPECT_FALSE(bundle->OpenResourceStream(Symbol("note1.btnote")));
    ResourceBundle::AcquireResourceStreams();
    ASSERT_TRUE(bundle->mpResourceStream);
    MetaStream nested;
    ASSERT_TRUE(nested.Attach(bundle->OpenResourceStream(Symbol("note0.btnote")), eMetaStream_Read,
                              MetaStreamParams{}));
    BtNote note;
    EXPECT_EQ(
        PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &nested),
        eMetaOpResultSuccess);
    EXPECT_EQ(note.mValue, 2);
}

// A save whose serialization fails starts nothing and leaves the table describing the stream in use.
TEST_F(ResourceBundleTest, FailedSerializationChangesNothing) {
    StoreNotes("same.bundle", 3, 30);
    const std::string before = ReadFile("same.bundle");
    ResourceBundle* bundle = LoadBundle("same.bundle");
    ASSERT_NE(bundle, nullptr);
    // [note2, note1]: the unloaded note2 would move to the front of the new stored bytes.
    ASSERT_TRUE(bundle->RemoveResource(Symbol("note0.btnote")));
    NoteOf(bundle->GetResource(Symbol("note1.btnote")))->mValue = 99;
    const uint32_t offset = bundle->mResourceInfo[0].mStreamOffset;
    gFailNoteWrites = true;
    const bool started = bundle->Save(String("same.bundle"), mFolder, &NoteFinished, nullptr);
    gFailNoteWrites = false;
    EXPECT_FALSE(started);
    EXPECT_EQ(gPreSaves, 0);
    EXPECT_EQ(bundle->mResourceInfo[0].mStreamOffset, offset);
    EXPECT_EQ(ReadFile("same.bundle"), before);
    // The unloaded note is still read from its own bytes.
    MetaStream nested;
    ASSERT_TRUE(nested.Attach(bundle->OpenResourceStream(Symbol("note2.btnote")), eMetaStream_Read,
                              MetaStreamParams{}));
    BtNote note;
    EXPECT_EQ(
        PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &nested),
        eMetaOpResultSuccess);
    EXPECT_EQ(note.mValue, 32);
}

// A write that fails part-way (the file size limit stops it) is retried a bounded number of times, then
// reported; the previous file stays byte for byte and no temporary file is left.
TEST_F(ResourceBundleTest, FailedWriteKeepsThePreviousFile) {
    StoreNotes("keep.bundle", 1, 1);
    const std::string before = ReadFile("keep.bundle");
    ASSERT_FALSE(before.empty());
    const int32_t writesBefore = ResourceBundle::sAsyncWriteCount.load();
    ResourceBundle* bundle = LoadBundle("keep.bundle");
    ASSERT_NE(bundle, nullptr);
    for (int i = 0; i < 200; ++i) {
        const std::string note = "more" + std::to_string(i) + ".btnote";
        NoteOf(bundle->CreateResource(String(note.c_str()), NoteType()))->mValue = i;
    }

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = bundle->Save(String("keep.bundle"), mFolder, &NoteFinished, nullptr);
    if (started) Pump();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_TRUE(started);
    EXPECT_EQ(gFinished, 1);
    EXPECT_EQ(gFinishedOk, 0);
    EXPECT_EQ(gRetries, ResourceBundle::kMaxStageAttempts - 1);
    EXPECT_EQ(gPostSaves, 1);
    EXPECT_EQ(ResourceBundle::sAsyncWriteCount.load(), writesBefore);
    EXPECT_FALSE(bundle->HasPendingOperation());
    EXPECT_EQ(ReadFile("keep.bundle"), before);
    Set<String> names;
    ResourceDirectory::Create(String(mRoot.c_str()), false)->RefreshResources();
    static_cast<ResourceConcreteLocation_Directory*>(mFolder.get())
        ->GetDirectory()
        ->GetResourceNames(names, nullptr);
    EXPECT_EQ(names.size(), 1u);
    // The bundle still reads its new contents from memory.
    EXPECT_EQ(NoteOf(bundle->GetResource(Symbol("more7.btnote")))->mValue, 7);
}

TEST_F(ResourceBundleTest, CopyWritesANewBundleFile) {
    StoreNotes("source.bundle", 2, 20);
    const int32_t writesBefore = ResourceBundle::sAsyncWriteCount.load();
    ASSERT_NE(LoadBundle("source.bundle"), nullptr);
    HandleBase source = mBundle;
    Meta::CopyInfo copy;
    copy.mpSourceInfo = source.GetHandleObjectInfo();
    copy.mDestName = String("copy.bundle");
    copy.mpDestLocation = mFolder.get();
    ASSERT_EQ(ResourceBundle::MetaOperation_Copy(nullptr, BundleType(), nullptr, &copy),
              eMetaOpResultSuccess);
    ASSERT_NE(copy.mpNewObject, nullptr);
    HandleBase copied = HandleObjectInfoCache::smSingleton->AddCachedObject(FileAddress("copy.bundle"),
                                                                            copy.mpNewObject, BundleType());
    // The read stage, then the save it starts, each end with a post-save notice.
    while (gPostSaves < 2) JobCallbacks::Get()->CallCallbacks(0);
    ResourceBundle::WaitForAyncOperations();
    EXPECT_EQ(gPreSaves, 2);
    EXPECT_EQ(ResourceBundle::sAsyncWriteCount.load(), writesBefore);

    source = HandleBase();
    copied = HandleBase();
    mBundle = HandleBase();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
    ResourceBundle* bundle = LoadBundle("copy.bundle");
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(NoteOf(bundle->GetResource(Symbol("note1.btnote"))), nullptr);
    EXPECT_EQ(NoteOf(bundle->GetResource(Symbol("note1.btnote")))->mValue, 21);
}

// A stream of a given size whose reads all fail (a source that cannot be read back).
class UnreadableStream : public DataStream {
public:
    UnreadableStream(const ResourceAddress& address, uint64_t size) : DataStream(address), mSize(size) {}
    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        return false;
    }
    bool InternalWrite(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mSize;
        info.mSourceOffset = 0;
    }

private:
    uint64_t mSize;
};

// Copying over an existing file whose source cannot be read leaves the file byte for byte: nothing touches
// it before the copy's bytes are all in hand.
TEST_F(ResourceBundleTest, CopyWhoseSourceCannotBeReadKeepsTheDestination) {
    StoreNotes("source.bundle", 1, 5);
    StoreNotes("target.bundle", 2, 60);
    const std::string before = ReadFile("target.bundle");
    ASSERT_FALSE(before.empty());
    ResourceBundle* source = LoadBundle("source.bundle");
    ASSERT_NE(source, nullptr);
    const uint64_t size = source->mpResourceStream->GetSize();
    source->mpResourceStream =
        Ptr<DataStream>(new UnreadableStream(source->mpResourceStream->GetResourceAddress(), size));

    Meta::CopyInfo copy;
    copy.mpSourceInfo = mBundle.GetHandleObjectInfo();
    copy.mDestName = String("target.bundle");
    copy.mpDestLocation = mFolder.get();
    ASSERT_EQ(ResourceBundle::MetaOperation_Copy(nullptr, BundleType(), nullptr, &copy), eMetaOpResultSuccess);
    ASSERT_NE(copy.mpNewObject, nullptr);
    // The read stage gives up after its attempts and ends with its post-save notice.
    while (gPostSaves < 1) JobCallbacks::Get()->CallCallbacks(0);
    EXPECT_EQ(gRetries, ResourceBundle::kMaxStageAttempts - 1);
    EXPECT_EQ(ReadFile("target.bundle"), before);
    EXPECT_EQ(FolderEntries(mRoot), (std::set<std::string>{"source.bundle", "target.bundle"}));
    delete static_cast<ResourceBundle*>(copy.mpNewObject);
}

// Workers open and read entries through the bundle location while the main thread serves their requests
// and saves the bundle again.
TEST_F(ResourceBundleTest, StressOpenWhileSaving) {
    StoreNotes("stress.bundle", 4, 100);
    ResourceBundle* bundle = LoadBundle("stress.bundle");
    ASSERT_NE(bundle, nullptr);
    Ptr<ResourceConcreteLocation> location = bundle->mpBundleLocation;
    std::atomic<int> running{4};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                const std::string note = "note" + std::to_string((w + i) % 4) + ".btnote";
                Ptr<DataStream> stream =
                    location->Open(Symbol(note.c_str()), eResourceAccess_Read, eResourceOpen_Existing);
                if (!stream) {
                    ++bad;
                    continue;
                }
                MetaStream reader;
                BtNote value;
                if (!reader.Attach(stream, eMetaStream_Read, MetaStreamParams{}) ||
                    PerformMetaOperation(&value, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                         &reader) != eMetaOpResultSuccess ||
                    value.mValue != 100 + (w + i) % 4)
                    ++bad;
            }
            --running;
        });
    int saves = 0;
    while (running > 0) {
        MainThreadActions::UpdateMainQueue(8);
        JobCallbacks::Get()->CallCallbacks(0);
        if (saves < 5 && !bundle->HasPendingOperation() && bundle->Save(String("stress.bundle"), mFolder))
            ++saves;
    }
    for (std::thread& worker : workers) worker.join();
    ResourceBundle::WaitForAyncOperations();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(saves, 0);
}

}  // namespace
