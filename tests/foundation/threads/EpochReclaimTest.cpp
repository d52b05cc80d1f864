#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

#include "foundation/threads/EpochReclaim.h"

namespace {

// Counts its destruction.
struct Tracked {
    explicit Tracked(std::atomic<int>* destroyed) : mpDestroyed(destroyed) {}
    ~Tracked() { mpDestroyed->fetch_add(1); }
    std::atomic<int>* mpDestroyed;
};

// A thread that opens a read section when told and closes it when told.
class SectionHolder {
public:
    SectionHolder()
        : mThread([this] {
              mOpen.acquire();
              {
                  EpochReclaim::ReadSection section;
                  mOpened.release();
                  mClose.acquire();
              }
              mClosed.release();
          }) {}
    ~SectionHolder() { mThread.join(); }
    void Open() {
        mOpen.release();
        mOpened.acquire();
    }
    void Close() {
        mClose.release();
        mClosed.acquire();
    }

private:
    std::binary_semaphore mOpen{0}, mOpened{0}, mClose{0}, mClosed{0};
    std::thread mThread;
};

}  // namespace

// An object waits for the sections open when it was retired, and only for those.
TEST(EpochReclaim, RetiredObjectWaitsForTheSectionsOpenAtItsRetire) {
    std::atomic<int> destroyed{0};
    EpochReclaim::Retire(new Tracked(&destroyed));
    EXPECT_EQ(destroyed.load(), 1) << "no section open: destroyed at once";

    SectionHolder early, late;
    early.Open();
    EpochReclaim::Retire(new Tracked(&destroyed));
    late.Open();
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), 1) << "a section open at the retire holds it";

    early.Close();
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), 2) << "a section opened after the retire does not hold it";

    EpochReclaim::Retire(new Tracked(&destroyed));
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), 2);
    late.Close();
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), 3);
}

// Sections nest on a thread: the outermost one decides, and a thread's own retire waits for its section.
TEST(EpochReclaim, NestedSectionsHoldUntilTheOutermostCloses) {
    std::atomic<int> destroyed{0};
    {
        EpochReclaim::ReadSection outer;
        {
            EpochReclaim::ReadSection inner;
            EXPECT_TRUE(EpochReclaim::InReadSection());
            EpochReclaim::Retire(new Tracked(&destroyed));
        }
        EpochReclaim::ReclaimRetired();
        EXPECT_EQ(destroyed.load(), 0);
        EXPECT_TRUE(EpochReclaim::InReadSection());
    }
    EXPECT_FALSE(EpochReclaim::InReadSection());
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), 1);
}

// Readers on threads that come and go (their slots are handed back and taken again) check every object
// they load while writers replace and retire it: a freed object shows as a cleared mark (and to the
// sanitizers as a use after free or a race). Once all threads are done, everything retired is freed.
TEST(EpochReclaim, ReadersNeverSeeAFreedObjectWhileWritersReplaceIt) {
    constexpr uint64_t kAlive = 0x600dF00DCAFEull;
    struct Box {
        Box(int v, std::atomic<int>* destroyed) : mValue(v), mCheck(~v), mpDestroyed(destroyed) {}
        ~Box() {
            mMark = 0;
            mpDestroyed->fetch_add(1);
        }
        uint64_t mMark = kAlive;
        int mValue, mCheck;
        std::atomic<int>* mpDestroyed;
    };
    std::atomic<int> made{1}, destroyed{0};
    std::atomic<Box*> published{new Box(0, &destroyed)};

    constexpr int kRounds = 3, kReaders = 3, kWriters = 2, kReads = 20000;
    std::atomic<int> bad{0};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> readersDone{0};
        std::vector<std::thread> threads;
        for (int r = 0; r < kReaders; ++r) {
            threads.emplace_back([&, r] {
                for (int i = 0; i < kReads; ++i) {
                    EpochReclaim::ReadSection section;
                    const Box* box = published.load(std::memory_order_seq_cst);
                    if (box->mMark != kAlive || box->mCheck != ~box->mValue) ++bad;
                    if ((i + r) % 7 == 0) {
                        // A nested section reloads: the new object must be as valid as the first.
                        EpochReclaim::ReadSection inner;
                        const Box* again = published.load(std::memory_order_seq_cst);
                        if (again->mMark != kAlive || box->mMark != kAlive) ++bad;
                    }
                }
                ++readersDone;
            });
        }
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                for (int n = 1; readersDone.load() < kReaders; ++n) {
                    ++made;
                    Box* old = published.exchange(new Box(n * kWriters + w, &destroyed), std::memory_order_seq_cst);
                    EpochReclaim::Retire(old);
                }
            });
        }
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(bad.load(), 0);
    EpochReclaim::Retire(published.exchange(nullptr));
    EpochReclaim::ReclaimRetired();
    EXPECT_EQ(destroyed.load(), made.load());
}
