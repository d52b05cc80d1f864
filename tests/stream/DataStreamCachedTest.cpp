#include "stream/DataStreamCached.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MemoryStreamTestSupport.h"
#include "stream/DataStreamFactory.h"

using namespace memstream_test;

namespace {

// A source of 2000 bytes and a "copy" of its first 1000 whose bytes differ, so that every read shows
// which of the two answered.
struct CachedFixture {
    TestPageAllocator allocator;
    std::vector<uint8_t> sourceBytes = SeededPattern(2000, 1);
    std::vector<uint8_t> copyBytes = SeededPattern(1000, 2);
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(TestAddress("source"), 64, &allocator);
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(TestAddress("copy"), 64, &allocator);

    CachedFixture() {
        WriteBytes(*source, 0, sourceBytes);
        WriteBytes(*copy, 0, copyBytes);
    }
    Ptr<DataStream> Cached() { return DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(copy.get()), source); }
    std::vector<uint8_t> FromSource(size_t at, size_t n) const {
        return {sourceBytes.begin() + at, sourceBytes.begin() + at + n};
    }
    std::vector<uint8_t> FromCopy(size_t at, size_t n) const { return {copyBytes.begin() + at, copyBytes.begin() + at + n}; }
};

TEST(DataStreamCached, ReadsFromTheCopyOnlyWhileItLivesAndCoversTheRead) {
    CachedFixture f;
    Ptr<DataStream> cached = f.Cached();
    ASSERT_NE(dynamic_cast<DataStreamCached*>(cached.get()), nullptr);
    EXPECT_TRUE(cached->GetResourceAddress() == f.source->GetResourceAddress());
    EXPECT_EQ(cached->GetSize(), 2000u);
    EXPECT_EQ(ReadBytes(*cached, 950, 100), f.FromSource(950, 100));  // passes the copy's end
    EXPECT_EQ(ReadBytes(*cached, 950, 50), f.FromCopy(950, 50));      // ends at the copy's end
    f.copy = nullptr;
    EXPECT_EQ(ReadBytes(*cached, 950, 50), f.FromSource(950, 50));
    EXPECT_EQ(ReadBytes(*cached, 0, 10), f.FromSource(0, 10));
}

TEST(DataStreamCached, ASuccessfulWriteDropsTheCopy) {
    CachedFixture f;
    Ptr<DataStream> cached = f.Cached();
    const std::vector<uint8_t> data(4, 0x77);
    uint32_t written = 0;
    ASSERT_TRUE(WriteBytes(*cached, 10, data, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_FALSE(static_cast<DataStreamCached*>(cached.get())->HasCache());
    EXPECT_EQ(ReadBytes(*cached, 10, 4), data);                      // from the source, which took the write
    EXPECT_EQ(ReadBytes(*cached, 100, 10), f.FromSource(100, 10));  // and everything else too
}

TEST(DataStreamCached, ClonesKeepTheCopyOnlyWhileItLives) {
    CachedFixture f;
    Ptr<DataStream> cached = f.Cached();
    DataStreamCloneOp op;
    op.mAddress = TestAddress("window");
    op.mOffset = 900;
    Ptr<DataStream> alive = cached->Clone(op);
    ASSERT_NE(dynamic_cast<DataStreamCached*>(alive.get()), nullptr);
    EXPECT_EQ(alive->GetSize(), 1100u);
    EXPECT_EQ(ReadBytes(*alive, 50, 50), f.FromCopy(950, 50));
    EXPECT_EQ(ReadBytes(*alive, 50, 51), f.FromSource(950, 51));

    f.copy = nullptr;
    Ptr<DataStream> gone = cached->Clone(op);
    EXPECT_EQ(dynamic_cast<DataStreamCached*>(gone.get()), nullptr);  // the caching layer is dropped
    EXPECT_TRUE(gone->GetResourceAddress() == TestAddress("window"));
    EXPECT_EQ(gone->GetSize(), 1100u);
    EXPECT_EQ(ReadBytes(*gone, 50, 50), f.FromSource(950, 50));
    EXPECT_EQ(ReadBytes(*alive, 50, 50), f.FromSource(950, 50));  // the earlier clone follows the copy's death
}

TEST(DataStreamCached, WithoutALiveCopyTheFactoryHandsBackTheSource) {
    CachedFixture f;
    f.copy = nullptr;
    EXPECT_EQ(DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(), f.source), f.source);
    EXPECT_FALSE(DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(), Ptr<DataStream>()));
}

}  // namespace

TEST(DataStreamLockWeak, GivesTheStreamOnlyWhileAStrongHolderKeepsIt) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("weak"), 64, &allocator);
    const WeakPtr<DataStream> weak(stream.get());
    EXPECT_FALSE(DataStream::LockWeak(WeakPtr<DataStream>()));
    {
        Ptr<DataStream> locked = DataStream::LockWeak(weak);
        EXPECT_EQ(locked.get(), stream.get());
        EXPECT_EQ(stream->GetRefCount(), 2);
    }
    EXPECT_EQ(stream->GetRefCount(), 1);
    stream = nullptr;
    EXPECT_FALSE(DataStream::LockWeak(weak));
}

// One thread lets the last strong reference go while others turn weak pointers into strong ones and
// read through them: a reader either gets a live stream or null, never one that is being freed (ASan
// and TSan watch this).
TEST(DataStreamLockWeak, RacesWithTheLastReleaseSafely) {
    TestPageAllocator allocator;
    for (int round = 0; round < 200; ++round) {
        Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("race"), 64, &allocator);
        WriteBytes(*stream, 0, SeededPattern(100, 3));
        const WeakPtr<DataStream> weak(stream.get());
        std::atomic<int> ready{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 4) std::this_thread::yield();
                while (Ptr<DataStream> locked = DataStream::LockWeak(weak)) EXPECT_EQ(locked->GetSize(), 100u);
            });
        }
        ready.fetch_add(1);
        while (ready.load() < 4) std::this_thread::yield();
        stream = nullptr;
        for (std::thread& t : readers) t.join();
        EXPECT_FALSE(DataStream::LockWeak(weak));
    }
}
