#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VectorStream.h"
#include "stream/DataStreamCacheLocation_Posix.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamFile_Posix.h"
#include "stream/DataStream_Container.h"
#include "../support/RemoveEntry.h"

using namespace StreamTestSupport;

namespace {

std::string MakeTempFolder() {
    char folder[] = "/tmp/vh-disk-cache-XXXXXX";
    return mkdtemp(folder) ? std::string(folder) : std::string();
}

// A plain container file of exactly `total` bytes: the header and a patterned payload.
std::vector<uint8_t> PlainContainer(uint64_t total) {
    std::vector<uint8_t> bytes = Pattern(total, 11);
    const uint32_t magic = DataStreamContainer::kMagicPlain;
    const uint64_t payload = total - DataStreamContainer::kPlainHeaderSize;
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<uint8_t>(payload >> (8 * i));
    return bytes;
}

std::vector<uint8_t> ReadRange(const Ptr<DataStream>& stream, uint64_t position, uint32_t size, bool* ok = nullptr) {
    std::vector<uint8_t> buffer(size);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mPosition = position;
    const bool result = stream->Read(op);
    if (ok) *ok = result;
    buffer.resize(op.mProcessedBytes);
    return buffer;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A file of `size` bytes that takes no room (the cache only looks at lengths when it reclaims).
void SparseFile(const std::string& path, uint64_t size) {
    const int descriptor = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(size)), 0);
    close(descriptor);
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The POSIX folder with a free-space figure the test sets (unknown when unset).
class TestCacheLocation : public DataStreamCacheLocation_Posix {
public:
    TestCacheLocation(const std::string& path, std::optional<uint64_t> available)
        : DataStreamCacheLocation_Posix(String(path.c_str())), mAvailable(available) {}
    bool GetAvailableSpace(uint64_t& bytes) override {
        if (!mAvailable) return false;
        bytes = *mAvailable;
        return true;
    }
    std::optional<uint64_t> mAvailable;
};

// A stream that claims more bytes than it delivers.
class ShortStream final : public DataStream {
public:
    ShortStream(std::vector<uint8_t> bytes, uint64_t claimed)
        : DataStream(ResourceAddress(Symbol("short"))), mBytes(std::move(bytes)), mClaimed(claimed) {}
    bool InternalRead(DataStreamOp& op) override {
        uint64_t count = 0;
        if (op.mPosition < mBytes.size()) count = std::min<uint64_t>(op.mSize, mBytes.size() - op.mPosition);
        if (count) std::memcpy(op.mpBuffer, mBytes.data() + op.mPosition, count);
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mClaimed; }

private:
    std::vector<uint8_t> mBytes;
    uint64_t mClaimed;
};

// Parameter: job scheduler groups (0 runs every transfer on the calling thread).
class DiskCacheTest : public ::testing::TestWithParam<uint32_t> {
protected:
    DiskCacheTest() : mServices(GetParam()) {}
    void SetUp() override {
        DataStreamFactory::Initialize();
        DataStreamContainer::InitializeCache();
        mCache = MakeTempFolder();
        mSources = MakeTempFolder();
        ASSERT_FALSE(mCache.empty());
        ASSERT_FALSE(mSources.empty());
        UseLocation(std::nullopt);
        DataStreamCacheManager::Initialize();
    }
    void TearDown() override {
        mContainer = nullptr;
        DataStreamCacheManager::Shutdown();
        DataStreamCacheManager::SetLocationFinder(nullptr);
        DataStreamContainer::ShutdownCache();
        DataStreamFactory::Shutdown();
        nftw(mCache.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        nftw(mSources.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    void UseLocation(std::optional<uint64_t> available) {
        const std::string path = mCache;
        DataStreamCacheManager::SetLocationFinder([path, available]() -> std::unique_ptr<DataStreamCacheLocation> {
            return std::make_unique<TestCacheLocation>(path, available);
        });
    }

    // A container over `source`; false when it cannot be read.
    bool OpenContainer(const Ptr<DataStream>& source) {
        mSource = source;
        mContainer = DataStreamContainer::Read(source, 0, nullptr);
        return mContainer != nullptr;
    }
    // A container over a file of the sources folder.
    bool OpenFileContainer(const std::vector<uint8_t>& bytes) {
        const std::string path = mSources + "/pack.vhc";
        WriteFile(path, bytes);
        return OpenContainer(DataStreamFile_Posix::Open(String(path.c_str()), eResourceAccess_Read,
                                                        DataStreamFile_Posix::eCreate_MustExist));
    }

    DataStreamContainerImpl* State() const {
        return static_cast<DataStream_Container*>(mContainer.get())->GetState().get();
    }
    bool ReadsFromCacheFile() const {
        DataStreamContainerImpl* state = State();
        return state->GetCurrentStream() != state->mpBaseStream;
    }
    std::string CacheFileName() const {
        const DataStreamCacheManager::Entry* entry = DataStreamCache()->FindEntry(State());
        return entry ? std::string(std::string_view(entry->mFileName)) : std::string();
    }
    std::string CachePath(const std::string& name) const { return mCache + "/" + name; }

    // Runs Update, as frames would, until the container's request has ended (a minute at most).
    void RunUntilDone() {
        for (int frame = 0; frame < 60000 && DataStreamContainer::CachingInProgress(mContainer); ++frame) {
            DataStreamCache()->Update();
            if (DataStreamContainer::CachingInProgress(mContainer)) Thread::PlatformSleep(1);
        }
    }

    StreamServices mServices;
    std::string mCache;
    std::string mSources;
    Ptr<DataStream> mSource;
    Ptr<DataStream> mContainer;
};

TEST_P(DiskCacheTest, CopiesTheSourceInTwoChunksAndSwitchesToTheCopy) {
    const std::vector<uint8_t> bytes = PlainContainer(0x80001);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    const int readsBefore = AsVector(mSource).mReadCalls.load();

    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
    EXPECT_TRUE(DataStreamContainer::CachingInProgress(mContainer));
    const std::string name = CacheFileName();
    char expected[48];
    std::snprintf(expected, sizeof expected, "%llx_%lld",
                  static_cast<unsigned long long>(Symbol(mSource->GetResourceAddress()._AsStringImpl()).GetCRC()),
                  0x80001LL);
    EXPECT_EQ(name, expected);

    RunUntilDone();
    EXPECT_FALSE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_EQ(AsVector(mSource).mReadCalls.load() - readsBefore, 2);
    EXPECT_EQ(DataStreamCache()->GetFailureCount(), 0u);
    // Exactly the source's bytes: nothing past its end.
    EXPECT_EQ(ReadFile(CachePath(name)), bytes);
    EXPECT_FALSE(Exists(CachePath(name + ".temp")));
    EXPECT_EQ(DataStreamCache()->GetTotalSize(), 0x80001u);

    // Reads now come from the copy: the source may fail without the container noticing.
    ASSERT_TRUE(ReadsFromCacheFile());
    AsVector(mSource).mbFailReads = true;
    bool ok = false;
    EXPECT_EQ(ReadRange(mContainer, 0x7FFF0, 5, &ok), std::vector<uint8_t>(bytes.begin() + 12 + 0x7FFF0, bytes.begin() + 12 + 0x7FFF5));
    EXPECT_TRUE(ok);

    // Ending the request returns to the source and frees the file (it stays on disk).
    EXPECT_TRUE(DataStreamContainer::EndCache(mContainer));
    EXPECT_FALSE(ReadsFromCacheFile());
    EXPECT_TRUE(Exists(CachePath(name)));
    EXPECT_EQ(DataStreamCache()->GetFreeResources().mCount, 1);
    EXPECT_EQ(DataStreamCache()->GetUsedResources().mCount, 0);
}

TEST_P(DiskCacheTest, SynchronousRequestsAndPromotionFinishAtOnce) {
    const std::vector<uint8_t> bytes = PlainContainer(0x180000 + 77);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskSync));
    DataStreamCache()->Update();
    EXPECT_FALSE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_TRUE(ReadsFromCacheFile());
    const std::string name = CacheFileName();
    EXPECT_EQ(ReadFile(CachePath(name)), bytes);
    DataStreamContainer::EndCache(mContainer);

    // A background request, once running, is completed by SyncCache.
    std::remove(CachePath(name).c_str());
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
    DataStreamCache()->Update();
    EXPECT_TRUE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_TRUE(DataStreamContainer::SyncCache(mContainer));
    EXPECT_FALSE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_TRUE(ReadsFromCacheFile());
    EXPECT_EQ(ReadFile(CachePath(name)), bytes);
}

TEST_P(DiskCacheTest, AnExistingCacheFileIsUsedOnlyWhenItMatchesTheSource) {
    const std::vector<uint8_t> bytes = PlainContainer(5000);
    struct Case {
        const char* what;
        size_t size;         // bytes of the file found under the name
        bool older;          // last modified before the source
        bool used;
    } cases[] = {
        {"current copy", 5000, false, true},
        {"rounded-up copy", 0x80000, false, false},
        {"short copy", 4000, false, false},
        {"copy older than the source", 5000, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OpenFileContainer(bytes)) << c.what;
        ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
        const std::string path = CachePath(CacheFileName());
        // Same first bytes, then a marker, so that a used copy shows.
        std::vector<uint8_t> found(c.size, 0x77);
        WriteFile(path, found);
        if (c.older) {
            const timespec times[2] = {{1000, 0}, {1000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        RunUntilDone();
        EXPECT_TRUE(ReadsFromCacheFile()) << c.what;
        if (c.used) EXPECT_EQ(ReadFile(path), found) << c.what;
        else EXPECT_EQ(ReadFile(path), bytes) << c.what;
        DataStreamContainer::EndCache(mContainer);
        mContainer = nullptr;
        std::remove(path.c_str());
    }
}

TEST_P(DiskCacheTest, StartUpRemovesUnfinishedCopiesAndLeavesOtherFiles) {
    SparseFile(CachePath("1f_300.temp"), 300);
    SparseFile(CachePath("1f_300"), 300);
    SparseFile(CachePath("notes.temp"), 10);
    SparseFile(CachePath("readme.txt"), 20);
    SparseFile(CachePath("1F_300"), 40);  // not a name the cache makes (upper case)
    SparseFile(CachePath("01f_300"), 50);
    UseLocation(uint64_t{1} << 40);
    DataStreamCache()->Update();
    ASSERT_TRUE(DataStreamCache()->HasLocation());
    EXPECT_FALSE(Exists(CachePath("1f_300.temp")));
    for (const char* kept : {"1f_300", "notes.temp", "readme.txt", "1F_300", "01f_300"})
        EXPECT_TRUE(Exists(CachePath(kept))) << kept;
    EXPECT_EQ(DataStreamCache()->GetFreeResources().mCount, 1);
    EXPECT_EQ(DataStreamCache()->GetTotalSize(), 300u);
}

TEST_P(DiskCacheTest, ReclaimDeletesOnlyItsOwnUnusedFilesLargestFirst) {
    const std::vector<uint8_t> bytes = PlainContainer(0x80001);
    const uint64_t need = 0x80001 + 0x80001 / 2;
    struct Case {
        const char* what;
        std::optional<uint64_t> available;
        std::vector<std::string> deleted;
    } cases[] = {
        {"one byte short", need - 1, {"aa_600000"}},
        {"the largest is not enough", 0, {"aa_600000", "bb_500000"}},
        {"room enough", need, {}},
        {"free space unknown", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> all = {"aa_600000", "bb_500000", "cc_400000", "foreign.bin", "aa_1.txt"};
        for (const std::string& name : all) SparseFile(CachePath(name), name == "foreign.bin" ? 5000000 : 1000);
        // Listed lengths are the files' own.
        SparseFile(CachePath("aa_600000"), 600000);
        SparseFile(CachePath("bb_500000"), 500000);
        SparseFile(CachePath("cc_400000"), 400000);
        DataStreamCacheManager::Shutdown();
        DataStreamCacheManager::Initialize();
        UseLocation(c.available);
        ASSERT_TRUE(OpenContainer(MakeVector(bytes))) << c.what;
        ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskSync));
        DataStreamCache()->Update();
        EXPECT_TRUE(ReadsFromCacheFile()) << c.what;
        for (const std::string& name : all) {
            const bool gone = std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
            EXPECT_EQ(Exists(CachePath(name)), !gone) << c.what << ": " << name;
        }
        DataStreamContainer::EndCache(mContainer);
        mContainer = nullptr;
        nftw(mCache.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        ASSERT_EQ(mkdir(mCache.c_str(), 0700), 0);
    }
}

TEST_P(DiskCacheTest, FilesInUseAreNotReclaimed) {
    // Two containers over sources of one name and length share one cache file.
    const std::vector<uint8_t> bytes = PlainContainer(3000);
    UseLocation(0);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    Ptr<DataStream> first = mContainer;
    ASSERT_TRUE(DataStreamContainer::BeginCache(first, eDataStreamCache_DiskSync));
    DataStreamCache()->Update();
    const std::string path = CachePath(CacheFileName());
    ASSERT_TRUE(Exists(path));
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskSync));
    DataStreamCache()->Update();
    EXPECT_TRUE(ReadsFromCacheFile());
    EXPECT_EQ(DataStreamCache()->GetUsedResources().mCount, 1);
    // One request ends: the file is still used by the other, and a third request that wants room
    // (none is reported) cannot delete it.
    DataStreamContainer::EndCache(first);
    Ptr<DataStream> other = DataStreamContainer::Read(MakeVector(PlainContainer(4000)), 0, nullptr);
    ASSERT_TRUE(DataStreamContainer::BeginCache(other, eDataStreamCache_DiskSync));
    DataStreamCache()->Update();
    EXPECT_TRUE(Exists(path));
    DataStreamContainer::EndCache(other);
    DataStreamContainer::EndCache(mContainer);
}

TEST_P(DiskCacheTest, FailedCopiesLeaveTheContainerOnItsOwnStream) {
    const std::vector<uint8_t> bytes = PlainContainer(0x90000);
    // A source that reads fail on, and one that delivers less than it claims.
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
    const std::string name = CacheFileName();
    AsVector(mSource).mbFailReads = true;
    RunUntilDone();
    EXPECT_FALSE(ReadsFromCacheFile());
    EXPECT_FALSE(Exists(CachePath(name)));
    EXPECT_TRUE(Exists(CachePath(name + ".temp")));  // removed at the next start
    EXPECT_EQ(DataStreamCache()->GetFailureCount(), 1u);
    DataStreamContainer::EndCache(mContainer);

    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 0x80100);
    ASSERT_TRUE(OpenContainer(Ptr<DataStream>(new ShortStream(head, bytes.size()))));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
    const std::string shortName = CacheFileName();
    RunUntilDone();
    EXPECT_FALSE(ReadsFromCacheFile());
    EXPECT_FALSE(Exists(CachePath(shortName)));
    EXPECT_EQ(DataStreamCache()->GetFailureCount(), 2u);
    DataStreamContainer::EndCache(mContainer);
}

TEST_P(DiskCacheTest, DisablingDuringACopyWaitsAndKeepsTheTemporaryFile) {
    const std::vector<uint8_t> bytes = PlainContainer(0x200000);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
    const std::string name = CacheFileName();
    DataStreamCache()->Update();
    DataStreamCache()->Update();
    EXPECT_TRUE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_TRUE(DataStreamContainer::EndCache(mContainer));
    EXPECT_FALSE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_FALSE(ReadsFromCacheFile());
    EXPECT_TRUE(Exists(CachePath(name + ".temp")));
    EXPECT_FALSE(Exists(CachePath(name)));
    EXPECT_EQ(DataStreamCache()->FindEntry(State()), nullptr);
}

TEST_P(DiskCacheTest, WithoutAFolderTheManagerStaysIdle) {
    DataStreamCacheManager::SetLocationFinder(nullptr);
    const std::vector<uint8_t> bytes = PlainContainer(1000);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskSync));
    DataStreamCache()->Update();
    EXPECT_FALSE(DataStreamCache()->HasLocation());
    EXPECT_TRUE(DataStreamContainer::CachingInProgress(mContainer));
    EXPECT_FALSE(DataStreamContainer::SyncCache(mContainer));
    EXPECT_FALSE(ReadsFromCacheFile());
    // The folder appears later: the queued request is served.
    UseLocation(std::nullopt);
    DataStreamCache()->Update();
    EXPECT_TRUE(ReadsFromCacheFile());
    DataStreamContainer::EndCache(mContainer);
}

// Readers on several threads while the main thread copies the container's file and switches the
// container to the copy, and back.
TEST_P(DiskCacheTest, ReadersSeeTheSameBytesThroughTheSwitch) {
    const std::vector<uint8_t> bytes = PlainContainer(0x300000 + 5);
    ASSERT_TRUE(OpenContainer(MakeVector(bytes)));
    const uint64_t payload = bytes.size() - 12;
    std::atomic<int> mismatches{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(t + 7);
            for (int i = 0; i < 200 || !stop.load(); ++i) {
                const uint64_t position = random() % (payload - 9000);
                const uint32_t size = 1 + random() % 9000;
                bool ok = false;
                const std::vector<uint8_t> got = ReadRange(mContainer, position, size, &ok);
                if (!ok || !std::equal(got.begin(), got.end(), bytes.begin() + 12 + position) || got.size() != size)
                    ++mismatches;
                if (i > 5000) break;
            }
        });
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(DataStreamContainer::BeginCache(mContainer, eDataStreamCache_DiskAsync));
        RunUntilDone();
        EXPECT_TRUE(ReadsFromCacheFile());
        DataStreamContainer::EndCache(mContainer);
        std::remove(CachePath(DataStreamCacheManager::MakeFileName(
                                  Symbol(mSource->GetResourceAddress()._AsStringImpl()), bytes.size()).c_str())
                        .c_str());
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, DiskCacheTest, ::testing::Values(0u, 3u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param ? "Scheduler" : "Inline";
                         });

}  // namespace
