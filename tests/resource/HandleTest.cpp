#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/CRC64.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleActions.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"
#include "FileSizeLimit.h"
#include "TestLocations.h"
#include "../support/RemoveEntry.h"

namespace {

// "<prefix><number><suffix>" (snprintf: g++ 12 warns falsely about string concatenation at -O3).
std::string NumberedName(const char* prefix, long long number, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld%s", prefix, number, suffix);
    return text;
}

// A resource type that counts its loads and can be told to fail while it is written.
std::atomic<int> gLoads{0};
std::atomic<int> gLiveThings{0};
std::atomic<bool> gFailWrites{false};
std::atomic<uint64_t> gLoadThread{0};

struct Thing {
    static constexpr auto kMetaTypeName = MetaName{"HtThing"};
    Thing() { ++gLiveThings; }
    ~Thing() { --gLiveThings; }
    int32_t mValue = 0;

    static MetaOpResult CountingLoad(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                     void* userData) {
        if (static_cast<Meta::LoadInfo*>(userData)->mLoadMode == Meta::LoadInfo::eLoad) {
            ++gLoads;
            gLoadThread = Thread::GetCurrentThreadID();
        }
        return Meta::MetaOperation_Load(obj, type, member, userData);
    }
    static MetaOpResult FailingSerializeAsync(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
        if (gFailWrites && static_cast<MetaStream*>(userData)->IsWrite()) return eMetaOpResultFailure;
        return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Thing>(d, {.mpExtension = "htthing"}, META_MEMBER(Thing, mValue, 0),
                            MetaOp{eMetaOpLoad, &CountingLoad}, MetaOp{eMetaOpSerializeAsync, &FailingSerializeAsync});
    }
};

struct OtherThing {
    static constexpr auto kMetaTypeName = MetaName{"HtOtherThing"};
    int32_t mValue = 0;
};

// An owner with two embedded-resource members.
struct Owner {
    static constexpr auto kMetaTypeName = MetaName{"HtOwner"};
    Thing mFirst;
    Thing mSecond;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Owner>(d, {}, META_MEMBER(Owner, mFirst, eMemberFlagEmbeddedResource),
                            META_MEMBER(Owner, mSecond, eMemberFlagEmbeddedResource));
    }
};

const MetaClassDescription* ThingType() {
    return MetaClassDescription_Typed<Thing>::GetMetaClassDescription();
}

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// A handle cache, kNotFound, the main-thread queues and a folder of the finder's master, fresh per test.
class HandleTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();  // meta streams assemble files there
        Thread::IsMainThread();  // the test thread is the main thread
    }
    void SetUp() override {
        LocationTest::SetUp();
        char folder[] = "/tmp/vh-handles-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mFolder = ResourceLocationFactory::CreateDirectory(Symbol("<HandleTest>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mFolder);
        mMade.push_back(mFolder.get());
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(mFolder.get()));
        gLoads = 0;
        gFailWrites = false;
    }
    void TearDown() override {
        // Completed main-thread requests hold handles: let them go while this test's locations exist.
        MainThreadActions::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
        mFolder = nullptr;
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Writes a Thing resource through the default Save.
    bool WriteThing(const char* name, int32_t value) {
        if (!mFolder->HasResource(Symbol(name)) && !mFolder->Create(String(name), eResourceAccess_Write)) return false;
        Thing thing;
        thing.mValue = value;
        Meta::SaveInfo save;
        save.mResourceName = Symbol(name);
        save.mpLocation = mFolder;
        return PerformMetaOperation(&thing, ThingType(), nullptr, eMetaOpSave, &Meta::MetaOperation_Save, &save) ==
               eMetaOpResultSuccess;
    }
    std::string ReadFile(const char* name) const {
        std::string text;
        FILE* file = std::fopen((mRoot + "/" + name).c_str(), "rb");
        if (!file) return "<missing>";
        int c;
        while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
    HandleObjectInfoCache& Cache() { return *HandleObjectInfoCache::smSingleton; }
    // Every record the cache walks into `all`, checked to come in the walk's order (bucket, then name CRC), then
    // sorted by address for lookups.
    void WalkedRecordsInOrder(std::vector<HandleObjectInfo*>& all) {
        Cache().VisitCachedObjects(
            [](HandleObjectInfo* info, void* data) {
                static_cast<std::vector<HandleObjectInfo*>*>(data)->push_back(info);
                return int(HandleObjectInfoCache::eVisitContinue);
            },
            &all);
        ASSERT_EQ(int(all.size()), Cache().GetNumObjects());
        for (size_t i = 1; i < all.size(); ++i) {
            const Symbol& a = all[i - 1]->mObjectName;
            const Symbol& b = all[i]->mObjectName;
            const int bucketA = HandleObjectInfoCache::_GetIndex(a), bucketB = HandleObjectInfoCache::_GetIndex(b);
            ASSERT_TRUE(bucketA < bucketB || (bucketA == bucketB && a.mCrc64 <= b.mCrc64)) << "at " << i;
        }
        std::sort(all.begin(), all.end());
    }
    Handle<Thing> Named(const char* name) {
        Handle<Thing> handle;
        handle.SetObject(ResourceAddress(Symbol(name)), ThingType());
        return handle;
    }

    std::string mRoot;
    Ptr<ResourceConcreteLocation> mFolder;
};

TEST_F(HandleTest, LookupTable) {
    // An empty name gives kNotFound, never an empty handle, and AcquireInfo counts on kNotFound's record.
    EXPECT_TRUE(Cache().RetrieveObject(ResourceAddress(Symbol()), ThingType()).IsNotFound());
    const int notFoundCount = HandleBase::kNotFound.GetHandleObjectInfo()->mHandleCount;
    HandleObjectInfo* acquired = Cache().AcquireInfo(ResourceAddress(Symbol()), ThingType());
    EXPECT_EQ(acquired, HandleBase::kNotFound.GetHandleObjectInfo());
    EXPECT_EQ(acquired->mHandleCount, notFoundCount + 1);
    acquired->ModifyHandleCount(-1);

    // A type mismatch answers kNotFound and makes no second record.
    ASSERT_TRUE(WriteThing("a.htthing", 1));
    HandleBase first = Cache().RetrieveObject(ResourceAddress(Symbol("a.htthing")), ThingType());
    EXPECT_FALSE(first.IsNotFound());
    EXPECT_EQ(Cache().GetNumObjects(), 1);
    HandleBase other = Cache().RetrieveObject(ResourceAddress(Symbol("a.htthing")),
                                              MetaClassDescription_Typed<OtherThing>::GetMetaClassDescription());
    EXPECT_TRUE(other.IsNotFound());
    EXPECT_EQ(Cache().GetNumObjects(), 1);
    EXPECT_EQ(Cache().RetrieveObject(ResourceAddress(Symbol("a.htthing")), nullptr).GetHandleObjectInfo(),
              first.GetHandleObjectInfo());

    // A name inside another concrete location is a second record; the bare name still finds the first.
    MemoryLocation* elsewhere = Memory("<Elsewhere>/", {"a.htthing"});
    ResourceAddress located = elsewhere->GetResourceAddress().CreateChildAddress(Symbol("a.htthing"));
    HandleBase second = Cache().RetrieveObject(located, ThingType());
    EXPECT_NE(second.GetHandleObjectInfo(), first.GetHandleObjectInfo());
    EXPECT_FALSE(second.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eFoundByName));
    EXPECT_EQ(Cache().GetNumObjects(), 2);
    EXPECT_EQ(Cache().RetrieveObject(located, ThingType()).GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_EQ(Cache().FindCachedObject(ResourceAddress(Symbol("a.htthing"))).GetHandleObjectInfo(),
              first.GetHandleObjectInfo());

    // An in-memory record made before any bare-name record serves bare-name lookups.
    Thing* made = new Thing;
    HandleBase inMemory = Cache().AddCachedObject(ResourceAddress(Symbol("b.htthing"), ResourceAddress::kCache), made,
                                                  ThingType());
    EXPECT_EQ(Cache().FindCachedObject(ResourceAddress(Symbol("b.htthing"))).GetHandleObjectInfo(),
              inMemory.GetHandleObjectInfo());
    EXPECT_EQ(Cache().FindLoadedCachedObject(made).GetHandleObjectInfo(), inMemory.GetHandleObjectInfo());
    EXPECT_TRUE(HandleBase::ExistResourceInCache(made));
}

TEST_F(HandleTest, RecordsSharingANameStayFindableWhileOthersLeaveAndReturn) {
    // Two records under one name: an in-memory one first, then one inside another location.
    Thing* made = new Thing;
    HandleBase inMemory =
        Cache().AddCachedObject(ResourceAddress(Symbol("c.htthing"), ResourceAddress::kCache), made, ThingType());
    MemoryLocation* elsewhere = Memory("<Shared>/", {"c.htthing"});
    const ResourceAddress located = elsewhere->GetResourceAddress().CreateChildAddress(Symbol("c.htthing"));
    HandleBase second = Cache().RetrieveObject(located, ThingType());
    ASSERT_NE(second.GetHandleObjectInfo(), inMemory.GetHandleObjectInfo());
    const ResourceAddress bare(Symbol("c.htthing"));
    const ResourceAddress cached(Symbol("c.htthing"), ResourceAddress::kCache);
    const ResourceAddress moved(Symbol("moved.htthing"), ResourceAddress::kCache);
    auto find = [](const ResourceAddress& address) {
        return HandleObjectInfoCache::smSingleton->FindCachedObject(address).GetHandleObjectInfo();
    };
    EXPECT_EQ(find(bare), inMemory.GetHandleObjectInfo());
    EXPECT_EQ(find(located), second.GetHandleObjectInfo());

    // The first record leaves the name: the second is still found, the name's other lookups find nothing.
    Cache().RenameCachedObject(inMemory.GetHandleObjectInfo(), Symbol("moved.htthing"));
    EXPECT_EQ(find(located), second.GetHandleObjectInfo());
    EXPECT_TRUE(Cache().FindCachedObject(bare).IsNotFound());
    EXPECT_TRUE(Cache().FindCachedObject(cached).IsNotFound());
    EXPECT_EQ(find(moved), inMemory.GetHandleObjectInfo());
    EXPECT_EQ(Cache().GetNumObjects(), 2);

    // Back under the name it goes after the second record, and both are found again.
    Cache().RenameCachedObject(inMemory.GetHandleObjectInfo(), Symbol("c.htthing"));
    EXPECT_EQ(find(bare), inMemory.GetHandleObjectInfo());
    EXPECT_EQ(find(cached), inMemory.GetHandleObjectInfo());
    EXPECT_EQ(find(located), second.GetHandleObjectInfo());
    EXPECT_TRUE(Cache().FindCachedObject(moved).IsNotFound());
    std::vector<HandleObjectInfo*> order;
    Cache().VisitCachedObjects(
        [](HandleObjectInfo* info, void* data) {
            static_cast<std::vector<HandleObjectInfo*>*>(data)->push_back(info);
            return int(HandleObjectInfoCache::eVisitContinue);
        },
        &order);
    EXPECT_EQ(order, (std::vector<HandleObjectInfo*>{second.GetHandleObjectInfo(), inMemory.GetHandleObjectInfo()}));
}

TEST_F(HandleTest, LoadsOnceAndNeverRetriesAFailure) {
    ASSERT_TRUE(WriteThing("one.htthing", 41));
    Handle<Thing> handle = Named("one.htthing");
    Handle<Thing> copy = handle;
    HandleObjectInfo::smCurrentFrame = 7;
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle->mValue, 41);
    EXPECT_EQ(copy->mValue, 41);
    EXPECT_EQ(gLoads, 1);
    EXPECT_TRUE(handle.Loaded());
    EXPECT_EQ(handle.GetHandleObjectInfo()->mLastUsedFrame, 7);
    EXPECT_EQ(handle.GetHandleObjectInfo()->mHeapUsageKB, 1u);

    Handle<Thing> missing = Named("missing.htthing");
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_TRUE(missing.LoadFailed());
    EXPECT_FALSE(missing.Loadable());
    EXPECT_LE(gLoads, 2);  // at most the one attempt
    const int afterFailure = gLoads;
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_EQ(gLoads, afterFailure);
}

TEST_F(HandleTest, RevertReadsAgain) {
    ASSERT_TRUE(WriteThing("r.htthing", 1));
    Handle<Thing> handle = Named("r.htthing");
    ASSERT_EQ(handle->mValue, 1);
    const int liveBefore = gLiveThings;
    ASSERT_TRUE(WriteThing("r.htthing", 2));
    EXPECT_TRUE(handle.Revert(String()));
    EXPECT_EQ(gLoads, 2);
    EXPECT_EQ(handle->mValue, 2);
    EXPECT_EQ(gLiveThings, liveBefore);  // the old object was destroyed

    // A revert whose read fails ends with no object and eLoadFailed.
    ASSERT_TRUE(mFolder->Delete(Symbol("r.htthing")));
    EXPECT_TRUE(handle.Revert(String()));
    EXPECT_TRUE(handle.LoadFailed());
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_EQ(gLiveThings, liveBefore - 1);
}

TEST_F(HandleTest, UnloadRefusedWhileLockedThisFrame) {
    ASSERT_TRUE(WriteThing("u.htthing", 5));
    Handle<Thing> handle = Named("u.htthing");
    ASSERT_NE(handle.GetObject(), nullptr);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame;
    EXPECT_FALSE(handle.Unloadable());
    EXPECT_FALSE(info->Unload());
    EXPECT_TRUE(handle.Loaded());

    ++HandleObjectInfo::smCurrentLockFrame;
    info->ModifyLockCount(1);
    EXPECT_FALSE(info->Unload());
    info->ModifyLockCount(-1);
    EXPECT_TRUE(handle.Unloadable());
    EXPECT_TRUE(info->Unload());
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eUnloaded));
    EXPECT_EQ(handle->mValue, 5);  // loads again
    EXPECT_EQ(gLoads, 2);
}

TEST_F(HandleTest, WorkerDereferenceLoadsOnTheMainThread) {
    ASSERT_TRUE(WriteThing("w.htthing", 9));
    Handle<Thing> handle = Named("w.htthing");
    std::atomic<bool> done{false};
    int32_t seen = -1;
    std::thread worker([&] {
        Thing* thing = handle.GetObject();
        seen = thing != nullptr ? thing->mValue : -2;
        done = true;
    });
    while (!done) MainThreadActions::UpdateMainQueue(1);
    worker.join();
    EXPECT_EQ(seen, 9);
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(gLoadThread, Thread::GetCurrentThreadID());
}

TEST_F(HandleTest, WorkerRevertRunsOnTheMainThreadAndReadsTheStoredResourceAgain) {
    ASSERT_TRUE(WriteThing("r.htthing", 1));
    Handle<Thing> handle = Named("r.htthing");
    ASSERT_EQ(handle->mValue, 1);
    handle->mValue = 50;                       // an edit the revert throws away
    ASSERT_TRUE(WriteThing("r.htthing", 2));  // and a newer stored resource
    std::atomic<bool> done{false};
    std::thread worker([&] {
        RequestEnsureHandleObjectReverted(handle, String());
        done = true;
    });
    while (!done) MainThreadActions::UpdateMainQueue(1);
    worker.join();
    EXPECT_EQ(handle->mValue, 2);
    EXPECT_EQ(gLoads, 2);
    EXPECT_EQ(gLoadThread, Thread::GetCurrentThreadID());
}

TEST_F(HandleTest, AsyncLoadConditionHoldsWhileNoLoadIsPending) {
    Handle<Thing> handle = Named("pending.htthing");
    Ptr<MTQACondition> complete = CreateAsyncLoadOfHandleCompleteCondition(handle);
    EXPECT_TRUE(complete->IsTrue());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    int pending = 0;  // stands for the loader's record; never read through
    info->mpAsyncLoadInfo = reinterpret_cast<AsyncLoadInfo*>(&pending);
    EXPECT_FALSE(complete->IsTrue());
    info->mpAsyncLoadInfo = nullptr;
    EXPECT_TRUE(complete->IsTrue());
}

TEST_F(HandleTest, CreatingAResourceGivesAnEarlierHandleItsLocation) {
    Handle<Thing> early = Named("late.htthing");  // made before the resource exists
    HandleObjectInfo* info = early.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->GetLocation());
    Ptr<DataStream> created = mFolder->Create(String("late.htthing"), eResourceAccess_Write);
    ASSERT_TRUE(created);
    EXPECT_EQ(info->GetLocation().get(), mFolder.get());
}

// A report names the resource as the location holding it spells it; one no location holds, or whose file
// name is no plain line (a game folder's names may hold control characters), by its symbol's value.
TEST_F(HandleTest, LoadsAndUnloadsAreReportedOnTheConsoleUnderCache) {
    struct Sink {
        std::vector<std::pair<std::string, int32_t>> mLines;
        void OnLine(const TextBuffer::Line& line) {
            if (line.mpCategory != nullptr && std::string(line.mpCategory) == "Cache")
                mLines.emplace_back(line.GetText(), line.mLevel);
        }
    };
    ASSERT_TRUE(WriteThing("seen.htthing", 4));
    ASSERT_TRUE(mFolder->Create(String("Damaged.htthing"), eResourceAccess_Write));
    {
        FILE* file = std::fopen((mRoot + "/Damaged.htthing").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a stored thing", file);
        std::fclose(file);
    }
    // A second folder, listed with a file whose name holds a line break.
    const std::string oddName = "odd\nloaded: forged.htthing";
    const std::string odd = mRoot + "/odd";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    ASSERT_EQ(std::rename((mRoot + "/seen.htthing").c_str(), (odd + "/" + oddName).c_str()), 0);
    ASSERT_TRUE(WriteThing("seen.htthing", 4));
    Ptr<ResourceConcreteLocation> oddFolder =
        ResourceLocationFactory::CreateDirectory(Symbol("<HandleTestOdd>/"), String(odd.c_str()), false);
    ASSERT_TRUE(oddFolder);
    mMade.push_back(oddFolder.get());
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("odd"), 0, Ptr<ResourceLogicalLocation>(oddFolder.get()));

    ConsoleBase console;
    Sink sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<Sink, void(const TextBuffer::Line&)>(&sink, &Sink::OnLine));
    ConsoleBase::pgCon = &console;
    Handle<Thing> present = Named("seen.htthing");
    Handle<Thing> missing = Named("absent.htthing");
    Handle<Thing> damaged = Named("damaged.htthing");
    Handle<Thing> oddlyNamed = Named(oddName.c_str());
    EXPECT_NE(present.GetObject(), nullptr);
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_EQ(damaged.GetObject(), nullptr);
    EXPECT_NE(oddlyNamed.GetObject(), nullptr);
    HandleObjectInfo* info = present.GetHandleObjectInfo();
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    EXPECT_TRUE(info->Unload());
    ConsoleBase::pgCon = nullptr;
    const std::string absent = std::to_string(Symbol("absent.htthing").mCrc64);
    const std::string oddNumber = std::to_string(Symbol(oddName.c_str()).mCrc64);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"loaded: seen.htthing", 2},
        {"load failed: " + absent + " (not shipped by this game)", 1},
        {"load failed: Damaged.htthing", 1},
        {"loaded: " + oddNumber, 2},          {"unloaded: seen.htthing", 2},
    };
    EXPECT_EQ(sink.mLines, expected);
}

// A load or unload report names the record from its own location or the one its load found, never through
// the finder: at a world's teardown the locations go before the cache, and a report asking the finder then
// reached a location being taken down. Records made in memory, loaded from a file, failed and missing are
// unloaded with a console: the finder is asked nothing.
TEST_F(HandleTest, ReportsNameRecordsWithoutAskingTheFinder) {
    struct Watched : ResourceLogicalLocation {
        using ResourceLogicalLocation::ResourceLogicalLocation;
        Ptr<ResourceConcreteLocation> LocateResource(const Symbol& name) override {
            ++mAsked;
            return ResourceLogicalLocation::LocateResource(name);
        }
        int mAsked = 0;
    };
    Watched* watched = Make<Watched>(Symbol("<HandleTestWatched>"));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("watched"), 100, Ptr<ResourceLogicalLocation>(watched));
    ASSERT_TRUE(WriteThing("kept.htthing", 4));
    Handle<Thing> loaded = Named("kept.htthing");
    Handle<Thing> missing = Named("absent.htthing");
    ASSERT_NE(loaded.GetObject(), nullptr);
    ASSERT_EQ(missing.GetObject(), nullptr);
    // Held in memory under a name a folder holds: only a finder walk could name it from there.
    ASSERT_TRUE(WriteThing("held.htthing", 5));
    HandleBase held = Cache().AddCachedObject(ResourceAddress(Symbol("held.htthing"), ResourceAddress::kCache),
                                              new Thing(), ThingType());

    ConsoleBase console;
    static std::vector<std::string> sLines;  // the console keeps its callbacks until it goes
    sLines.clear();
    struct Sink {
        void OnLine(const TextBuffer::Line& line) { sLines.emplace_back(line.GetText()); }
    } sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<Sink, void(const TextBuffer::Line&)>(&sink, &Sink::OnLine));
    ConsoleBase::pgCon = &console;
    watched->mAsked = 0;
    for (HandleObjectInfo* info : {loaded.GetHandleObjectInfo(), held.GetHandleObjectInfo()}) {
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
        EXPECT_TRUE(info->Unload());
    }
    ConsoleBase::pgCon = nullptr;
    EXPECT_EQ(watched->mAsked, 0);
    const std::vector<std::string> expected = {
        "unloaded: kept.htthing", "unloaded: " + std::to_string(Symbol("held.htthing").mCrc64)};
    EXPECT_EQ(sLines, expected);
}

TEST_F(HandleTest, StoredForm) {
    ASSERT_TRUE(WriteThing("s.htthing", 3));
    Handle<Thing> named = Named("s.htthing");
    HandleBase untyped;
    untyped.SetObject(ResourceAddress(Symbol("untyped.bin")), nullptr);
    HandleBase empty;

    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    for (HandleBase* h : {static_cast<HandleBase*>(&named), &untyped, &empty})
        ASSERT_EQ(HandleBase::MetaOperation_SerializeAsync(h, nullptr, nullptr, &out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);

    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    HandleBase readNamed, readUntyped = named, readEmpty = named;
    HandleBase::MetaOperation_SerializeAsync(&readNamed, nullptr, nullptr, &in);
    HandleBase::MetaOperation_SerializeAsync(&readUntyped, nullptr, nullptr, &in);
    HandleBase::MetaOperation_SerializeAsync(&readEmpty, nullptr, nullptr, &in);
    EXPECT_EQ(readNamed.GetHandleObjectInfo(), named.GetHandleObjectInfo());
    // A handle without a type and an empty handle store the zero symbol: reading changes nothing.
    EXPECT_EQ(readUntyped.GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_EQ(readEmpty.GetHandleObjectInfo(), named.GetHandleObjectInfo());
}

// A JSON meta stream holds a handle as the writer puts it (the name's symbol, then the type's hash), and
// reading takes it back in that form.
TEST_F(HandleTest, StoredFormInJson) {
    ASSERT_TRUE(WriteThing("j.htthing", 3));
    Handle<Thing> named = Named("j.htthing");
    Ptr<DataStream> text = DataStreamFactory::CreateMemoryStream(Symbol(), nullptr);
    MetaStream_JSON out(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(out.Attach(text, eMetaStream_Write, MetaStreamParams()));
    ASSERT_EQ(HandleBase::MetaOperation_SerializeAsync(&named, nullptr, nullptr, &out), eMetaOpResultSuccess);
    ASSERT_NE(out.Close(), ~uint64_t(0));
    MetaStream_JSON in(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(in.Attach(text, eMetaStream_Read, MetaStreamParams()));
    HandleBase read;
    ASSERT_EQ(HandleBase::MetaOperation_SerializeAsync(&read, nullptr, nullptr, &in), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetHandleObjectInfo(), named.GetHandleObjectInfo());
}

TEST_F(HandleTest, FromString) {
    HandleBase handle = Named("f.htthing");
    String text(" (empty)");
    EXPECT_EQ(HandleBase::MetaOperation_FromString(&handle, nullptr, nullptr, &text), eMetaOpResultSuccess);
    EXPECT_TRUE(handle.IsEmpty());

    handle = Named("f.htthing");
    String unknown("f.nosuchextension");
    EXPECT_EQ(HandleBase::MetaOperation_FromString(&handle, nullptr, nullptr, &unknown), eMetaOpResultFailure);
    EXPECT_EQ(handle.GetObjectName(), Symbol("f.htthing"));

    String nothing;
    EXPECT_EQ(HandleBase::MetaOperation_FromString(&handle, nullptr, nullptr, &nothing), eMetaOpResultSuccess);
    EXPECT_TRUE(handle.IsEmpty());

    String named("g.htthing");
    EXPECT_EQ(HandleBase::MetaOperation_FromString(&handle, nullptr, nullptr, &named), eMetaOpResultSuccess);
    EXPECT_EQ(handle.GetObjectName(), Symbol("g.htthing"));
    EXPECT_EQ(handle.GetHandleMetaClassDescription(), ThingType());
}

TEST_F(HandleTest, OrderingAndEquality) {
    HandleBase a = Named("a.htthing"), b = Named("b.htthing"), empty;
    const bool aFirst = Symbol("a.htthing").mCrc64 < Symbol("b.htthing").mCrc64;
    EXPECT_EQ(a < b, aFirst);
    EXPECT_TRUE(empty < a || Symbol("a.htthing").mCrc64 == 0);
    EXPECT_TRUE(empty.EqualTo(HandleBase()));
    EXPECT_FALSE(a.EqualTo(empty));
    EXPECT_FALSE(a.EqualTo(b));
    MemoryLocation* elsewhere = Memory("<Other>/", {"a.htthing"});
    HandleBase located =
        Cache().RetrieveObject(elsewhere->GetResourceAddress().CreateChildAddress(Symbol("a.htthing")), ThingType());
    EXPECT_FALSE(a < located);
    EXPECT_FALSE(located < a);
    EXPECT_FALSE(a.EqualTo(located));
}

TEST_F(HandleTest, FailedSaveLeavesTheFileAsItWas) {
    ASSERT_TRUE(WriteThing("keep.htthing", 77));
    const std::string before = ReadFile("keep.htthing");
    ASSERT_GT(before.size(), 0u);

    gFailWrites = true;
    EXPECT_FALSE(WriteThing("keep.htthing", 78));
    EXPECT_EQ(ReadFile("keep.htthing"), before);

    // The same through a handle's QuickSave.
    gFailWrites = false;
    Handle<Thing> handle = Named("keep.htthing");
    handle->mValue = 79;
    gFailWrites = true;
    EXPECT_FALSE(handle.QuickSave());
    EXPECT_EQ(ReadFile("keep.htthing"), before);
    gFailWrites = false;
    EXPECT_TRUE(handle.QuickSave());
    EXPECT_NE(ReadFile("keep.htthing"), before);
    EXPECT_TRUE(handle.Revert(String()));
    EXPECT_EQ(handle->mValue, 79);
}

std::atomic<int> gSavesDone{0};
std::atomic<int> gSavesWritten{0};
void NoteSaveDone(void*, bool written) {
    ++gSavesDone;
    if (written) ++gSavesWritten;
}

TEST_F(HandleTest, AsyncSavesRunInTurnAndFailuresWriteNothing) {
    // The copy jobs take their buffers from the asynchronous heap's allocator.
    if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(1);
    JobCallbacks::Initialize();
    gSavesDone = 0;
    ASSERT_TRUE(WriteThing("async.htthing", 1));
    const std::string before = ReadFile("async.htthing");
    Meta::SaveInfo save;
    save.mResourceName = Symbol("async.htthing");
    save.mpLocation = mFolder;
    JobCallbacks::HandleBase pending;
    Thing thing;

    gFailWrites = true;
    thing.mValue = 2;
    EXPECT_FALSE(Meta::AsyncSave(&thing, ThingType(), nullptr, &save, &pending, &NoteSaveDone));
    gFailWrites = false;
    EXPECT_EQ(ReadFile("async.htthing"), before);

    ASSERT_TRUE(Meta::AsyncSave(&thing, ThingType(), nullptr, &save, &pending, &NoteSaveDone));
    thing.mValue = 3;
    // The second save first waits until the first one's completion has run.
    ASSERT_TRUE(Meta::AsyncSave(&thing, ThingType(), nullptr, &save, &pending, &NoteSaveDone));
    EXPECT_EQ(gSavesDone, 1);
    while (gSavesDone < 2) JobCallbacks::Get()->CallCallbacks(0);
    pending.Clear();
    JobCallbacks::Shutdown();
    JobScheduler::Shutdown();
    EventPool::Shutdown();

    EXPECT_EQ(ReadFile("async.htthing").size(), before.size());
    Handle<Thing> handle = Named("async.htthing");
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle->mValue, 3);
}

// Every way of saving a resource writes it whole or not at all. With the file-size limit cutting the write
// short, each answers failure and the old file stays byte for byte, with no temporary file left behind;
// without the limit the same save answers success and replaces the file. A property set saved on the main
// thread (a background write that the save waits for) answers its write's outcome like the others.
TEST_F(HandleTest, SavesCutShortAnswerFailureAndKeepTheOldFile) {
    if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(1);
    JobCallbacks::Initialize();
    ASSERT_TRUE(WriteThing("keep.htthing", 1));
    ASSERT_TRUE(mFolder->Create("keep.prop", eResourceAccess_Write));
    Meta::SaveInfo thingSave;
    thingSave.mResourceName = Symbol("keep.htthing");
    thingSave.mpLocation = mFolder;
    Meta::SaveInfo setSave;
    setSave.mResourceName = Symbol("keep.prop");
    setSave.mpLocation = mFolder;
    Thing thing;
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("k"), 1);
    ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSave, nullptr, &setSave), eMetaOpResultSuccess);
    JobCallbacks::HandleBase pending;

    struct Case {
        const char* mName;
        const char* mFile;
        std::function<bool()> mSave;
    };
    const Case cases[] = {
        {"generic save", "keep.htthing",
         [&] {
             return PerformMetaOperation(&thing, ThingType(), nullptr, eMetaOpSave, &Meta::MetaOperation_Save,
                                         &thingSave) == eMetaOpResultSuccess;
         }},
        {"background save", "keep.htthing",
         [&] {
             gSavesDone = 0;
             gSavesWritten = 0;
             if (!Meta::AsyncSave(&thing, ThingType(), nullptr, &thingSave, &pending, &NoteSaveDone)) return false;
             while (gSavesDone == 0) JobCallbacks::Get()->CallCallbacks(0);
             return gSavesWritten == 1;
         }},
        {"property set on the main thread", "keep.prop",
         [&] { return PerformMetaOperation(&set, eMetaOpSave, nullptr, &setSave) == eMetaOpResultSuccess; }},
    };
    int32_t value = 1;
    for (const Case& c : cases) {
        thing.mValue = ++value;
        set.SetKeyValue<int32_t>(Symbol("k"), value);
        const std::string before = ReadFile(c.mFile);
        ASSERT_GT(before.size(), 8u) << c.mName;
        bool saved = true;
        {
            FileSizeLimit limit(8);
            ASSERT_TRUE(limit.Active());
            saved = c.mSave();
        }
        EXPECT_FALSE(saved) << c.mName;
        EXPECT_EQ(ReadFile(c.mFile), before) << c.mName;
        EXPECT_EQ(FolderEntries(mRoot), (std::set<std::string>{"keep.htthing", "keep.prop"})) << c.mName;
        EXPECT_TRUE(c.mSave()) << c.mName;
        EXPECT_NE(ReadFile(c.mFile), before) << c.mName;
    }
    EXPECT_TRUE(set.mAsyncSaveJob.IsEmpty());
    pending.Clear();
    JobCallbacks::Shutdown();
    JobScheduler::Shutdown();
    EventPool::Shutdown();
}

TEST_F(HandleTest, LoadModesOnAMissingName) {
    struct Case {
        int mode;
        MetaOpResult result;
    };
    for (Case c : {Case{0, eMetaOpResultFailure}, Case{1, eMetaOpResultSuccess}, Case{2, eMetaOpResultFailure}}) {
        Meta::LoadInfo info;
        info.mLoadMode = c.mode;
        info.mResourceName = Symbol("absent.htthing");
        EXPECT_EQ(Meta::MetaOperation_Load(nullptr, ThingType(), nullptr, &info), c.result) << c.mode;
        EXPECT_FALSE(info.mbResourceExists) << c.mode;
        EXPECT_EQ(info.mpObject, nullptr) << c.mode;
    }
    // And on a present one: mode 1 sees it, mode 2 reads it and measures what it consumed.
    ASSERT_TRUE(WriteThing("present.htthing", 4));
    Meta::LoadInfo exists;
    exists.mLoadMode = 1;
    exists.mResourceName = Symbol("present.htthing");
    EXPECT_EQ(Meta::MetaOperation_Load(nullptr, ThingType(), nullptr, &exists), eMetaOpResultSuccess);
    EXPECT_TRUE(exists.mbResourceExists);
    Meta::LoadInfo load;
    load.mLoadMode = 2;
    load.mResourceName = Symbol("present.htthing");
    EXPECT_EQ(Meta::MetaOperation_Load(nullptr, ThingType(), nullptr, &load), eMetaOpResultSuccess);
    ASSERT_NE(load.mpObject, nullptr);
    EXPECT_EQ(static_cast<Thing*>(load.mpObject)->mValue, 4);
    EXPECT_EQ(load.mSerializedSize, 4u);
    ThingType()->Delete(load.mpObject);
}

TEST_F(HandleTest, FlushKeepsARecordWhoseUnloadWasRefused) {
    ASSERT_TRUE(WriteThing("pinned.htthing", 2));
    HandleObjectInfo* info;
    {
        Handle<Thing> handle = Named("pinned.htthing");
        ASSERT_NE(handle.GetObject(), nullptr);
        info = handle.GetHandleObjectInfo();
        info->ModifyLockCount(1);
        // Another handle holds it: nothing changes.
        EXPECT_FALSE(Cache().FlushObject(info));
    }
    ASSERT_EQ(info->mHandleCount, 1);
    EXPECT_FALSE(Cache().FlushObject(info));
    HandleBase again = Cache().FindCachedObject(ResourceAddress(Symbol("pinned.htthing")));
    ASSERT_EQ(again.GetHandleObjectInfo(), info);
    EXPECT_EQ(static_cast<Thing*>(again.GetHandleObjectPointer())->mValue, 2);
    info->ModifyLockCount(-1);
    ++HandleObjectInfo::smCurrentLockFrame;
    EXPECT_TRUE(Cache().FlushObject(again));
    EXPECT_TRUE(Cache().FindCachedObject(ResourceAddress(Symbol("pinned.htthing"))).IsNotFound());
}

TEST_F(HandleTest, UnbackedObjectsAndDefaultNames) {
    const MetaClassDescription* type = ThingType();
    // Addresses that differ only above the low 32 bits name different objects.
    void* low = reinterpret_cast<void*>(uintptr_t{0x0000000100001000});
    void* high = reinterpret_cast<void*>(uintptr_t{0x0000000200001000});
    EXPECT_NE(HandleObjectInfo::GetDefaultName(low, type), HandleObjectInfo::GetDefaultName(high, type));
    // "res", the address's bytes and ".", then the type hash's bytes, least significant first.
    char expected[64];
    std::snprintf(expected, sizeof expected, "res0010000001000000.%02x%02x%02x%02x%02x%02x%02x%02x",
                  unsigned(type->mHash & 0xFF), unsigned((type->mHash >> 8) & 0xFF),
                  unsigned((type->mHash >> 16) & 0xFF), unsigned((type->mHash >> 24) & 0xFF),
                  unsigned((type->mHash >> 32) & 0xFF), unsigned((type->mHash >> 40) & 0xFF),
                  unsigned((type->mHash >> 48) & 0xFF), unsigned((type->mHash >> 56) & 0xFF));
    EXPECT_EQ(HandleObjectInfo::GetDefaultName(low, type), Symbol(expected));
    // Every digit place and value, with a type and without one (hash 0): the name's hash is its text's. The
    // last addresses share their upper half, as objects of one region do.
    const uint64_t addresses[] = {0, ~uint64_t{0}, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x00007F3A5C2E1D40ull,
                                  0x00007F3AFFFFFFFFull, 0x00007F3A00000000ull};
    for (uint64_t address : addresses) {
        for (const MetaClassDescription* named : {type, static_cast<const MetaClassDescription*>(nullptr)}) {
            const uint64_t hash = named != nullptr ? named->mHash : 0;
            std::string text = "res";
            char pair[3];
            for (int i = 0; i < 16; ++i) {
                std::snprintf(pair, sizeof pair, "%02x", unsigned(((i < 8 ? address : hash) >> (8 * (i % 8))) & 0xFF));
                text += pair;
                if (i == 7) text += ".";
            }
            void* object = reinterpret_cast<void*>(uintptr_t(address));
            EXPECT_EQ(HandleObjectInfo::GetDefaultName(object, named).mCrc64, CRC64(0, text.data(), uint32_t(text.size())))
                << text;
        }
    }

    Thing thing;
    const int before = Cache().GetNumObjects();
    {
        HandleBase anonymous = Cache().AddUnbackedObject(&thing, type, false, Symbol());
        EXPECT_TRUE(anonymous.IsAnonymous());
        EXPECT_EQ(anonymous.GetHandleObjectPointer(), &thing);
        EXPECT_EQ(Cache().GetNumObjects(), before + 1);
        Cache().RenameCachedObject(anonymous.GetHandleObjectInfo(), Symbol("renamed.htthing"));
        EXPECT_FALSE(anonymous.IsAnonymous());
        EXPECT_EQ(Cache().FindCachedObject(ResourceAddress(Symbol("renamed.htthing"), ResourceAddress::kCache))
                      .GetHandleObjectInfo(),
                  anonymous.GetHandleObjectInfo());
    }
    // The last handle went: the record was flushed, the object (not the cache's) is untouched.
    EXPECT_EQ(Cache().GetNumObjects(), before);
    EXPECT_TRUE(Cache().FindCachedObject(ResourceAddress(Symbol("renamed.htthing"), ResourceAddress::kCache))
                    .IsNotFound());
}

TEST_F(HandleTest, EmbeddedResourcesRegisterAndUnregister) {
    Owner* owner = new Owner;
    const MetaClassDescription* ownerType = MetaClassDescription_Typed<Owner>::GetMetaClassDescription();
    HandleBase handle = Cache().AddCachedObject(ResourceAddress(Symbol("o.owner"), ResourceAddress::kCache), owner,
                                                ownerType);
    const uint64_t key = Symbol("o.owner").mCrc64;
    const Symbol first(Meta::EmbeddedResourceName(key, "mFirst"));
    const Symbol second(Meta::EmbeddedResourceName(key, "mSecond"));
    HandleBase firstHandle = Cache().FindCachedObject(ResourceAddress(first, ResourceAddress::kCache));
    ASSERT_FALSE(firstHandle.IsNotFound());
    EXPECT_EQ(firstHandle.GetHandleObjectPointer(), &owner->mFirst);
    EXPECT_EQ(Cache().FindCachedObject(ResourceAddress(second, ResourceAddress::kCache)).GetHandleObjectPointer(),
              &owner->mSecond);
    // Adding the owner again registers nothing twice: one removal undoes the registration.
    Cache().AddCachedObject(ResourceAddress(Symbol("o.owner"), ResourceAddress::kCache), owner, ownerType);
    EXPECT_EQ(firstHandle.GetHandleObjectInfo()->mLockCount, 1);

    EXPECT_EQ(Meta::MetaOperation_RemoveFromCache(owner, ownerType, nullptr, handle.GetHandleObjectInfo()),
              eMetaOpResultSuccess);
    EXPECT_EQ(firstHandle.GetHandleObjectInfo()->mpObject.load(), nullptr);
    EXPECT_FALSE(firstHandle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
    EXPECT_EQ(firstHandle.GetHandleObjectInfo()->mLockCount, 0);
}

TEST_F(HandleTest, CopyCopyRawAndDelete) {
    ASSERT_TRUE(WriteThing("src.htthing", 12));
    Meta::CopyInfo copy;
    copy.mSourceName = Symbol("src.htthing");
    copy.mDestName = "dst.htthing";
    copy.mpSourceLocation = mFolder.get();
    copy.mpDestLocation = mFolder.get();
    EXPECT_EQ(Meta::MetaOperation_Copy(nullptr, ThingType(), nullptr, &copy), eMetaOpResultSuccess);
    ASSERT_NE(copy.mpNewObject, nullptr);
    ThingType()->Delete(copy.mpNewObject);
    EXPECT_EQ(Named("dst.htthing")->mValue, 12);

    // A destination that cannot be written is not reported as copied.
    Meta::CopyInfo failing = copy;
    failing.mDestName = "dst2.htthing";
    failing.mpNewObject = nullptr;
    gFailWrites = true;
    EXPECT_EQ(Meta::MetaOperation_Copy(nullptr, ThingType(), nullptr, &failing), eMetaOpResultFailure);
    gFailWrites = false;
    ThingType()->Delete(failing.mpNewObject);

    Meta::CopyInfo raw = copy;
    raw.mDestName = "raw.htthing";
    EXPECT_EQ(Meta::MetaOperation_CopyRaw(nullptr, nullptr, nullptr, &raw), eMetaOpResultSuccess);
    EXPECT_EQ(ReadFile("raw.htthing"), ReadFile("src.htthing"));

    Meta::DeleteInfo del;
    del.mName = Symbol("raw.htthing");
    EXPECT_EQ(Meta::MetaOperation_Delete(nullptr, nullptr, nullptr, &del), eMetaOpResultFailure);
    del.mpLocation = mFolder.get();
    EXPECT_EQ(Meta::MetaOperation_Delete(nullptr, nullptr, nullptr, &del), eMetaOpResultSuccess);
    EXPECT_EQ(ReadFile("raw.htthing"), "<missing>");
}

TEST_F(HandleTest, IncrementalWalkResumesAfterTheStop) {
    // Three records in bucket 0 and five in bucket 1, so a stop every third visit falls on the last
    // record of bucket 0.
    std::vector<Thing> things(8);
    std::vector<HandleBase> handles;
    int inBucket[2] = {0, 0};
    for (int i = 0; handles.size() < things.size(); ++i) {
        const Symbol name(NumberedName("walk", i).c_str());
        const int bucket = HandleObjectInfoCache::_GetIndex(name);
        if (bucket > 1 || inBucket[bucket] == (bucket == 0 ? 3 : 5)) continue;
        ++inBucket[bucket];
        handles.push_back(Cache().AddUnbackedObject(&things[handles.size()], ThingType(), false, name));
    }
    HandleObjectInfoCache::VisitSomeState state;
    std::vector<HandleObjectInfo*> seen;
    auto stopEveryThird = [](HandleObjectInfo* info, void* data) -> int {
        auto* list = static_cast<std::vector<HandleObjectInfo*>*>(data);
        list->push_back(info);
        return list->size() % 3 == 0 ? HandleObjectInfoCache::eVisitStop : HandleObjectInfoCache::eVisitContinue;
    };
    int calls = 0;
    while (!Cache().VisitSomeCachedObjects(&state, stopEveryThird, &seen) && calls < 100) ++calls;
    // Every record is visited exactly once, also when a stop falls on the last record of a bucket.
    EXPECT_LT(calls, 100);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(Cache().GetNumObjects()));
    EXPECT_EQ(state.mBucket, HandleObjectInfoCache::kNumBuckets);
}

TEST_F(HandleTest, WalksKeepNameOrderAndVisitEachRecordOnceWhileRecordsComeAndGo) {
    // Hundreds of records per bucket, so that a bucket's walk order is made of several parts.
    constexpr int kRecords = 2400;
    std::vector<Thing> things(kRecords + 64);
    std::vector<HandleBase> handles;
    for (int i = 0; i < kRecords; ++i)
        handles.push_back(Cache().AddUnbackedObject(&things[size_t(i)], ThingType(), false,
                                                    Symbol(NumberedName("many", i).c_str())));
    const int before = Cache().GetNumObjects();
    auto collect = [](HandleObjectInfo* info, void* data) -> int {
        static_cast<std::vector<HandleObjectInfo*>*>(data)->push_back(info);
        return HandleObjectInfoCache::eVisitContinue;
    };
    auto expectOrdered = [&](const char* when) {
        std::vector<HandleObjectInfo*> all;
        Cache().VisitCachedObjects(collect, &all);
        EXPECT_EQ(int(all.size()), Cache().GetNumObjects()) << when;
        for (size_t i = 1; i < all.size(); ++i) {
            const Symbol& a = all[i - 1]->mObjectName;
            const Symbol& b = all[i]->mObjectName;
            const int bucketA = HandleObjectInfoCache::_GetIndex(a),
                      bucketB = HandleObjectInfoCache::_GetIndex(b);
            ASSERT_TRUE(bucketA < bucketB || (bucketA == bucketB && a.mCrc64 <= b.mCrc64))
                << when << " at " << i;
        }
    };
    expectOrdered("after adding");

    // An incremental walk of seven visits a call that asks for every fifth record's removal, while a new
    // record arrives between calls: every record there from the start is visited exactly once.
    struct Walk {
        std::vector<HandleObjectInfo*> seen;
        int removed = 0;
    } walk;
    auto visit = [](HandleObjectInfo* info, void* data) -> int {
        auto& w = *static_cast<Walk*>(data);
        w.seen.push_back(info);
        const bool remove = w.seen.size() % 5 == 0;
        w.removed += remove ? 1 : 0;
        const bool stop = w.seen.size() % 7 == 0;
        if (remove)
            return stop ? HandleObjectInfoCache::eVisitRemoveStop
                        : HandleObjectInfoCache::eVisitRemoveContinue;
        return stop ? HandleObjectInfoCache::eVisitStop : HandleObjectInfoCache::eVisitContinue;
    };
    std::vector<HandleObjectInfo*> original;
    Cache().VisitCachedObjects(collect, &original);
    HandleObjectInfoCache::VisitSomeState state;
    int calls = 0, added = 0;
    while (!Cache().VisitSomeCachedObjects(&state, visit, &walk) && calls < 2000) {
        ++calls;
        if (calls % 8 == 0 && added < 64) {
            handles.push_back(Cache().AddUnbackedObject(&things[size_t(kRecords + added)], ThingType(), false,
                                                        Symbol(NumberedName("late", added).c_str())));
            ++added;
        }
    }
    EXPECT_LT(calls, 2000);
    std::vector<HandleObjectInfo*> seen = walk.seen;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    for (HandleObjectInfo* info : original) EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), info));
    EXPECT_EQ(Cache().GetNumObjects(), before + added - walk.removed);
    expectOrdered("after the walk");
    // The records the walk removed are gone from lookups; the others are still found.
    for (HandleBase& handle : handles) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        const bool removed = !info->mCacheHook.IsLinked();
        const HandleBase found =
            Cache().FindCachedObject(ResourceAddress(info->mObjectName, ResourceAddress::kCache));
        EXPECT_EQ(found.GetHandleObjectInfo() == info, !removed);
    }
}

TEST_F(HandleTest, RecordsAddedInBatchesAreWalkedInNameOrderAndFound) {
    // Batches small beside the records already in order go in one by one; larger ones are merged at once.
    // One record of each batch is flushed before anything asks for the order.
    const int batches[] = {400, 3, 200, 1, 50};
    std::vector<Thing> things(700);
    std::vector<HandleBase> handles;
    std::vector<bool> flushed;
    size_t made = 0;
    for (const int size : batches) {
        SCOPED_TRACE(size);
        const size_t first = made;
        for (int i = 0; i < size; ++i, ++made) {
            handles.push_back(Cache().AddUnbackedObject(&things[made], ThingType(), false,
                                                        Symbol(NumberedName("batch", long(made)).c_str())));
            flushed.push_back(false);
        }
        const size_t victim = first + size_t(size) / 2;
        const Symbol victimName = handles[victim].GetHandleObjectInfo()->mObjectName;
        handles[victim].Clear();  // only the cache holds it now: it is flushed
        flushed[victim] = true;
        EXPECT_TRUE(Cache().FindCachedObject(ResourceAddress(victimName, ResourceAddress::kCache)).IsNotFound());

        std::vector<HandleObjectInfo*> all;
        ASSERT_NO_FATAL_FAILURE(WalkedRecordsInOrder(all));
        for (size_t i = 0; i < made; ++i) {
            if (flushed[i]) continue;
            HandleObjectInfo* info = handles[i].GetHandleObjectInfo();
            EXPECT_TRUE(std::binary_search(all.begin(), all.end(), info)) << i;
            EXPECT_EQ(Cache().FindCachedObject(ResourceAddress(info->mObjectName, ResourceAddress::kCache))
                          .GetHandleObjectInfo(),
                      info)
                << i;
        }
    }
}

TEST_F(HandleTest, ManyRecordsFlushedBeforeTheOrderIsAskedForLeaveTheOthersWalkedOnceAndFound) {
    // A scene's worth of records come and most go again before anything walks the cache: the removals
    // are scattered (never only the newest), so the records still waiting keep their places among the
    // gaps, and a second wave arrives on top of them.
    constexpr int kFirst = 1200;
    constexpr int kSecond = 200;
    std::vector<Thing> things(kFirst + kSecond);
    std::vector<HandleBase> handles;
    for (int i = 0; i < kFirst + kSecond; ++i) {
        handles.push_back(Cache().AddUnbackedObject(&things[size_t(i)], ThingType(), false,
                                                    Symbol(NumberedName("wave", i).c_str())));
        // After the first wave, all but every fourth of it goes; during the second, every other new one.
        if (i == kFirst - 1) {
            for (int j = 0; j < kFirst; ++j)
                if (j % 4 != 3) handles[size_t(j)].Clear();
        } else if (i >= kFirst && i % 2 == 0) {
            handles[size_t(i)].Clear();
        }
    }
    std::vector<HandleObjectInfo*> all;
    ASSERT_NO_FATAL_FAILURE(WalkedRecordsInOrder(all));
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    for (int i = 0; i < kFirst + kSecond; ++i) {
        const Symbol name(NumberedName("wave", i).c_str());
        const HandleBase found = Cache().FindCachedObject(ResourceAddress(name, ResourceAddress::kCache));
        if (handles[size_t(i)].IsEmpty()) {
            EXPECT_TRUE(found.IsNotFound()) << i;
            continue;
        }
        HandleObjectInfo* info = handles[size_t(i)].GetHandleObjectInfo();
        EXPECT_EQ(found.GetHandleObjectInfo(), info) << i;
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), info)) << i;
    }
}

TEST_F(HandleTest, ALookupThatMayFindNothingAnswersAnEmptyHandle) {
    Thing thing;
    const HandleBase present = Cache().AddUnbackedObject(&thing, ThingType(), false, Symbol("present"));
    const ResourceAddress absent(Symbol("absent"), ResourceAddress::kCache);
    HandleObjectInfo* notFound = HandleBase::kNotFound.GetHandleObjectInfo();
    const int before = notFound->mHandleCount.load();
    const HandleBase missing = Cache().FindCachedObjectOrEmpty(absent);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(notFound->mHandleCount.load(), before);
    EXPECT_TRUE(Cache().FindCachedObjectOrEmpty(ResourceAddress()).IsEmpty());
    EXPECT_TRUE(Cache().FindCachedObject(absent).IsNotFound());
    EXPECT_EQ(Cache().FindCachedObjectOrEmpty(ResourceAddress(Symbol("present"), ResourceAddress::kCache))
                  .GetHandleObjectInfo(),
              present.GetHandleObjectInfo());
}

TEST_F(HandleTest, ConcurrentLookupsAndDereferences) {
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteThing(NumberedName("c", i, ".htthing").c_str(), i));
    // Kept in-memory objects belong to the cache, which destroys them when they are unloaded.
    std::vector<Thing*> memory(16);
    for (size_t i = 0; i < memory.size(); ++i) {
        memory[i] = new Thing;
        memory[i]->mValue = static_cast<int32_t>(100 + i);
        Cache().AddUnbackedObject(memory[i], ThingType(), true, Symbol(NumberedName("m", i).c_str()));
    }
    std::atomic<int> running{4};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const int i = (round + t) % kFiles;
                Handle<Thing> file;
                file.SetObject(ResourceAddress(Symbol(NumberedName("c", i, ".htthing").c_str())), ThingType());
                Handle<Thing> copy = file;
                // A located lookup refreshes and compares record locations while the main thread loads.
                HandleBase located = Cache().FindCachedObject(mFolder->GetResourceAddress().CreateChildAddress(
                    Symbol(NumberedName("c", i, ".htthing").c_str())));
                if (located.GetHandleObjectInfo() != file.GetHandleObjectInfo()) ++wrong;
                if (copy.GetObject() == nullptr || copy->mValue != i) ++wrong;
                const size_t m = static_cast<size_t>(round * 7 + t) % memory.size();
                Handle<Thing> inMemory(Cache().FindCachedObject(
                    ResourceAddress(Symbol(NumberedName("m", m).c_str()), ResourceAddress::kCache)));
                if (inMemory.GetObject() != memory[m]) ++wrong;
                HandleBase fresh = Cache().RetrieveObject(
                    ResourceAddress(Symbol(NumberedName("n", round % 50, ".htthing").c_str())), ThingType());
                if (fresh.IsEmpty() || fresh.IsNotFound()) ++wrong;
            }
            --running;
        });
    }
    while (running > 0) MainThreadActions::UpdateMainQueue(8);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(gLoads, kFiles);
    EXPECT_EQ(Cache().GetNumObjects(), kFiles + 16 + 50);
}

}  // namespace
