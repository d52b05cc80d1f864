#include "stream/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MemoryStreamTestSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/String.h"
#include "stream/CachePageAllocator.h"
#include "stream/DataStreamMemory.h"
#include "stream/DataStreamNull.h"

using namespace memstream_test;

namespace {

// A stream that claims `mClaimed` bytes, delivers the pattern up to `mDelivered` bytes and then either
// comes up short (success, fewer bytes) or fails.
class ShortSource : public DataStream {
public:
    ShortSource(uint64_t claimed, uint64_t delivered, bool fail)
        : DataStream(TestAddress("short")), mBytes(SeededPattern(claimed)), mDelivered(delivered), mbFail(fail) {}
    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        if (op.mPosition >= mDelivered) return !mbFail || op.mPosition >= mBytes.size();
        const uint64_t n = std::min<uint64_t>(op.mSize, mDelivered - op.mPosition);
        std::copy_n(mBytes.begin() + static_cast<std::ptrdiff_t>(op.mPosition), n, static_cast<uint8_t*>(op.mpBuffer));
        op.mProcessedBytes = static_cast<uint32_t>(n);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mBytes.size(); }

    std::vector<uint8_t> mBytes;
    uint64_t mDelivered;
    bool mbFail;
};

class DataStreamFactoryCopy : public ::testing::Test {
protected:
    void SetUp() override { DataStreamFactory::Initialize(); }
    void TearDown() override { DataStreamFactory::Shutdown(); }
};

TEST_F(DataStreamFactoryCopy, CopiesTheWholeSourceIntoRecycledCachePages) {
    const uint64_t size = CachePageAllocator::kPageSize + 1000;
    Ptr<DataStream> source(new ShortSource(size, size, false));
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(source);
    ASSERT_TRUE(copy);
    DataStreamMemory* memory = dynamic_cast<DataStreamMemory*>(copy.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->GetAllocator(), DataStreamFactory::GetCachePageAllocator());
    EXPECT_EQ(memory->GetPageSize(), CachePageAllocator::kPageSize);
    EXPECT_TRUE(copy->GetResourceAddress() == source->GetResourceAddress());
    EXPECT_EQ(ReadBytes(*copy, 0, static_cast<uint32_t>(size)), static_cast<ShortSource*>(source.get())->mBytes);

    // Its two pages go to the free list when it dies, the next copy takes them again, and reclaiming
    // gives back whole pages.
    copy = nullptr;
    CachePageAllocator* pages = DataStreamFactory::GetCachePageAllocator();
    EXPECT_EQ(pages->GetNumFreePages(), 2);
    copy = DataStreamFactory::CreateMemoryStream(source);
    EXPECT_EQ(pages->GetNumFreePages(), 0);
    copy = nullptr;
    EXPECT_EQ(DataStreamFactory::ReclaimMemory(1), CachePageAllocator::kPageSize);
    EXPECT_EQ(pages->GetNumFreePages(), 1);
    EXPECT_EQ(DataStreamFactory::ReclaimMemory(0), 0u);
}

TEST_F(DataStreamFactoryCopy, ASourceThatFailsOrComesUpShortGivesNoCopy) {
    struct Case {
        uint64_t delivered;
        bool fail;
    };
    const Case cases[] = {{600, true}, {600, false}, {0, true}};
    for (const Case& c : cases) {
        Ptr<DataStream> source(new ShortSource(1000, c.delivered, c.fail));
        EXPECT_FALSE(DataStreamFactory::CreateMemoryStream(source)) << c.delivered << " " << c.fail;
    }
}

TEST_F(DataStreamFactoryCopy, EmptyAndMissingSources) {
    Ptr<DataStream> empty(new ShortSource(0, 0, false));
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(empty);
    EXPECT_NE(dynamic_cast<DataStreamNull*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->GetResourceAddress() == empty->GetResourceAddress());
    EXPECT_FALSE(DataStreamFactory::CreateMemoryStream(Ptr<DataStream>()));
}

// Memory copies made and dropped on several threads at once (their pages go back to the shared allocator
// on whichever thread drops them) while another thread reclaims free pages.
TEST_F(DataStreamFactoryCopy, StressCopiesReleasedOnSeveralThreads) {
    const std::vector<uint8_t> bytes = SeededPattern(CachePageAllocator::kPageSize + 100);
    constexpr int kThreads = 4;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(
                TestAddress("shared"), const_cast<uint8_t*>(bytes.data()), bytes.size());
            for (int round = 0; round < 20; ++round) {
                Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(source);
                if (!copy || ReadBytes(*copy, bytes.size() - 100, 100) !=
                                 std::vector<uint8_t>(bytes.end() - 100, bytes.end()))
                    ++faults[t];
                if (t == 0) DataStreamFactory::ReclaimMemory(CachePageAllocator::kPageSize);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_LE(DataStreamFactory::GetCachePageAllocator()->GetNumFreePages(), 2 * kThreads);
}

TEST(DataStreamFactory, ShutdownFreesTheFreePagesAndLaterPagesStillReturn) {
    DataStreamFactory::Initialize();
    CachePageAllocator* pages = DataStreamFactory::GetCachePageAllocator();
    ASSERT_NE(pages, nullptr);
    Ptr<DataStream> source(new ShortSource(100, 100, false));
    Ptr<DataStream> kept = DataStreamFactory::CreateMemoryStream(source);
    Ptr<DataStream> dropped = DataStreamFactory::CreateMemoryStream(source);
    dropped = nullptr;
    EXPECT_EQ(pages->GetNumFreePages(), 1);
    DataStreamFactory::Shutdown();
    EXPECT_FALSE(DataStreamFactory::IsInitialized());
    EXPECT_EQ(DataStreamFactory::GetCachePageAllocator(), nullptr);
    EXPECT_EQ(pages->GetNumFreePages(), 0);
    EXPECT_EQ(DataStreamFactory::ReclaimMemory(1 << 30), 0u);  // nothing before Initialize
    // A copy that outlived the shutdown still returns its page safely.
    EXPECT_EQ(ReadBytes(*kept, 0, 100), static_cast<ShortSource*>(source.get())->mBytes);
    kept = nullptr;
    DataStreamFactory::Initialize();
    EXPECT_EQ(DataStreamFactory::GetCachePageAllocator(), pages);
    EXPECT_EQ(DataStreamFactory::ReclaimMemory(1 << 30), CachePageAllocator::kPageSize);
    DataStreamFactory::Shutdown();
}

TEST(DataStreamFactory, FileStreamsOpenThroughTheFactory) {
    char folder[] = "/tmp/vh-factory-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/file";
    const std::vector<uint8_t> bytes = SeededPattern(300);
    {
        Ptr<DataStream> created =
            DataStreamFactory::CreateFileStream(String(path.c_str()), eResourceAccess_ReadWrite, 0);
        ASSERT_TRUE(created);
        EXPECT_TRUE(WriteBytes(*created, 0, bytes));
        Ptr<DataStream> opened = DataStreamFactory::CreateFileStream(String(path.c_str()), eResourceAccess_Read, 2);
        ASSERT_TRUE(opened);
        EXPECT_EQ(ReadBytes(*opened, 0, 1000), bytes);
    }
    unlink(path.c_str());
    // Opening a file that must exist fails once it is gone.
    EXPECT_FALSE(DataStreamFactory::CreateFileStream(String(path.c_str()), eResourceAccess_Read, 2));
    rmdir(folder);
}

TEST(DataStreamFactory, CopiesBeforeInitializeUseTheAsynchronousHeap) {
    const bool ownHeap = !AsyncHeap::IsInitialized();
    if (ownHeap) AsyncHeap::Initialize();
    ASSERT_FALSE(DataStreamFactory::IsInitialized());
    Ptr<DataStream> source(new ShortSource(3000, 3000, false));
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(ReadBytes(*copy, 0, 3000), static_cast<ShortSource*>(source.get())->mBytes);
    copy = nullptr;
    if (ownHeap) AsyncHeap::Shutdown();
}

}  // namespace
