// Archives made to cost: repeated name hashes, overlapping data, counts and tables a payload claims but
// does not hold, and name tables whose pages the entries visit in any order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VectorStream.h"
#include "foundation/text/StringMask.h"
#include "stream/DataStreamContainer.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"

using namespace archive_test;
using StreamTestSupport::MakeVector;
using StreamTestSupport::StreamServices;

namespace {

class ArchiveHostileInput : public ::testing::Test {
protected:
    StreamServices mServices{0};

    static std::unique_ptr<VHArchive2> Load(const std::vector<uint8_t>& payload, String* error) {
        return std::unique_ptr<VHArchive2>(
            VHArchive2::LoadPayload(MakeVector(payload), ResourceAddress(), error));
    }
};

// One stored entry of a hand-made archive: its name's CRC, where its data lies, and its name.
struct Stored {
    uint64_t mCrc;
    uint64_t mOffset;
    uint32_t mSize;
    const char* mpName;
};

// A version-2 archive of the entries in the order given, their names on page 0, and 64 data bytes.
std::vector<uint8_t> Version2(const std::vector<Stored>& entries) {
    Bytes table;
    std::vector<uint16_t> at;
    for (const Stored& e : entries) {
        at.push_back(static_cast<uint16_t>(table.Size()));
        table.Text(e.mpName, true);
    }
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(static_cast<uint32_t>(table.Size())).U32(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        b.U64(entries[i].mCrc).U64(entries[i].mOffset).U32(entries[i].mSize).U32(0).U16(0).U16(at[i]);
    b.Append(table.mData).Zeros(64);
    return b.mData;
}

// The same entries as a version-0 archive (length-prefixed names, entries in any order).
std::vector<uint8_t> Version0(const std::vector<Stored>& entries) {
    Bytes table;
    std::vector<uint32_t> at;
    for (const Stored& e : entries) {
        at.push_back(static_cast<uint32_t>(table.Size()));
        table.U32(static_cast<uint32_t>(std::strlen(e.mpName))).Text(e.mpName, false);
    }
    Bytes b;
    b.U32(VHArchive2::kMagicVersion0)
        .U32(0)
        .U32(static_cast<uint32_t>(table.Size()))
        .U32(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        b.U64(entries[i].mCrc).U64(entries[i].mOffset).U32(at[i]).U32(entries[i].mSize).U32(0);
    b.Append(table.mData).Zeros(64);
    return b.mData;
}

// `count` entries of one name, each over the same 64 KiB of data: the archive the writer refuses to
// make, in a deflated container of a few kilobytes.
std::vector<uint8_t> RepeatedEntryContainer(uint32_t count) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(2).U32(count);
    for (uint32_t i = 0; i < count; ++i) Entry(b, "a", 0, 0x10000, 0, 0);
    b.Text("a", true).Zeros(0x10000);
    Ptr<DataStream> file = MakeVector({});
    DataStreamContainerParams params;
    params.mpDestStream = file;
    params.mpSrcStream = MakeVector(b.mData);
    params.mbCompress = true;
    if (DataStreamContainer::Create(params) == 0) return {};
    return StreamTestSupport::AsVector(file).mBytes;
}

bool Mentions(const String& text, const char* words) {
    return std::string_view(text).find(words) != std::string_view::npos;
}

TEST_F(ArchiveHostileInput, ManyEntriesOfOneNameInAContainerAreRefused) {
    const std::vector<uint8_t> file = RepeatedEntryContainer(100000);
    ASSERT_FALSE(file.empty());
    // With VH_WRITE_FUZZ_SEEDS set to a folder, this file becomes a seed of the archive fuzz target.
    if (const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS"))
        std::ofstream(std::string(folder) + "/hostile_repeated_entries", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_LT(file.size(), 20000u);  // millions of bytes to read, from a file this small
    String error;
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(MakeVector(file), &error));
    EXPECT_FALSE(archive);
    EXPECT_TRUE(Mentions(error, "name hash")) << error.c_str();
}

// Name hashes must rise strictly and data ranges must not share bytes; ranges of 0 bytes share none, and
// ranges may touch or come in any order. Checked in both stored forms (version 0 sorts its entries).
TEST_F(ArchiveHostileInput, EntriesMustHaveDistinctHashesAndDisjointData) {
    const uint64_t kTop = UINT64_MAX;
    struct Case {
        const char* what;
        std::vector<Stored> entries;  // stored in this order
        bool loads;
        const char* error;  // words the refusal names
    };
    const Case cases[] = {
        {"one hash twice", {{5, 0, 4, "a"}, {5, 4, 4, "b"}}, false, "name hash"},
        {"hashes falling", {{9, 0, 4, "a"}, {5, 4, 4, "b"}}, false, "name hash"},
        {"ranges sharing bytes", {{1, 0, 10, "a"}, {2, 5, 10, "b"}}, false, "share data"},
        {"same range twice", {{1, 8, 4, "a"}, {2, 8, 4, "b"}}, false, "share data"},
        {"shared bytes, offsets falling",
         {{1, 20, 8, "a"}, {2, 30, 4, "b"}, {3, 0, 21, "c"}},
         false,
         "share data"},
        {"shared bytes at the top of the offsets",
         {{1, kTop - 3, 8, "a"}, {2, kTop - 1, 1, "b"}},
         false,
         "share data"},
        {"ranges touching", {{1, 0, 5, "a"}, {2, 5, 5, "b"}}, true, ""},
        {"empty ranges inside others", {{1, 0, 10, "a"}, {2, 0, 0, "b"}, {3, 4, 0, "c"}}, true, ""},
        {"disjoint, offsets falling", {{1, 10, 5, "a"}, {2, 0, 10, "b"}, {3, kTop - 3, 8, "c"}}, true, ""},
    };
    for (const Case& c : cases) {
        for (int version : {2, 0}) {
            if (version == 0 && std::string(c.what) == "hashes falling")
                continue;  // any order is allowed there
            String error;
            std::unique_ptr<VHArchive2> archive =
                Load(version == 2 ? Version2(c.entries) : Version0(c.entries), &error);
            EXPECT_EQ(archive != nullptr, c.loads) << c.what << ", version " << version;
            if (!c.loads) {
                EXPECT_TRUE(Mentions(error, c.error))
                    << c.what << ", version " << version << ": " << error.c_str();
            } else if (archive) {
                for (const Stored& e : c.entries)
                    EXPECT_TRUE(archive->HasResource(Symbol(static_cast<unsigned long long>(e.mCrc))));
            }
        }
    }
}

// A payload may claim far more than it holds (a paged container states its size without holding it):
// the loader must fail once the bytes stop, having held memory for little more than the bytes it got.
TEST_F(ArchiveHostileInput, ClaimedButMissingBytesReserveLittle) {
    struct Case {
        const char* what;
        std::vector<uint8_t> head;  // the bytes that are there; the rest of the claimed size reads as zeros
        uint64_t claimed;
    };
    Bytes bigTable;  // version 0: one entry and a name table of 256 MiB
    bigTable.U32(VHArchive2::kMagicVersion0).U32(0).U32(VHArchive2::kMaxNameTableSize).U32(1);
    bigTable.U64(1).U64(0).U32(0).U32(1).U32(0).U32(1).Text("a", false);
    Bytes manyEntries;  // version 2: the most entries, of rising hashes as far as they go
    manyEntries.U32(VHArchive2::kMagicVersion2).U32(0).U32(VHArchive2::kMaxEntryCount);
    for (uint64_t i = 1; i <= 100; ++i) manyEntries.U64(i).U64(0).U32(0).U32(0).U32(0);
    const Case cases[] = {
        {"version 0 name table of 256 MiB", bigTable.mData,
         16 + 28 + uint64_t(VHArchive2::kMaxNameTableSize) + 8},
        {"a million entries", manyEntries.mData, 12 + uint64_t(VHArchive2::kMaxEntryCount) * 28 + 8},
    };
    constexpr uint64_t kHeld = 3000;  // reads reaching past this fail
    for (const Case& c : cases) {
        std::vector<uint8_t> head = c.head;
        head.resize(kHeld, 0);
        auto fill = [head](uint64_t position, uint8_t* out, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i) out[i] = position + i < head.size() ? head[position + i] : 0;
        };
        auto* generated = new GeneratedStream(c.claimed, fill, kHeld);
        Ptr<DataStream> stream(generated);
        String error;
        std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(stream, ResourceAddress(), &error));
        EXPECT_FALSE(archive) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_LT(generated->mPeakHeapGrowth, 4 << 20) << c.what;
    }
}

// Listing visits entries page by page: each name page is read once even when the entries alternate
// between pages, and names the table does not hold come back as none.
TEST_F(ArchiveHostileInput, NamesAreVisitedOnePageAtATime) {
    constexpr int kEntries = 64;
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(VHArchive2::kNamePageSize + 64 * 4).U32(kEntries + 1);
    for (int i = 0; i < kEntries; ++i) {
        const uint16_t page = static_cast<uint16_t>(i % 2);
        b.U64(uint64_t(i) + 1)
            .U64(uint64_t(i))
            .U32(1)
            .U32(0)
            .U16(page)
            .U16(static_cast<uint16_t>(4 * (i / 2)));
    }
    b.U64(1000).U64(kEntries).U32(1).U32(0).U16(7).U16(0);  // names a page beyond the table
    Bytes table;
    for (int page = 0; page < 2; ++page) {
        Bytes one;
        for (int i = page; i < kEntries; i += 2)
            one.Text(std::string(1, char('A' + page)) + char('a' + i / 2 % 26) + char('0' + i % 10), true);
        if (page == 0) one.Zeros(VHArchive2::kNamePageSize - one.Size());
        table.Append(one.mData);
    }
    table.Zeros(VHArchive2::kNamePageSize + 64 * 4 - table.Size());
    b.Append(table.mData).Zeros(kEntries + 1);
    Ptr<DataStream> stream = MakeVector(b.mData);
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(stream, ResourceAddress()));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->GetNamePageCount(), 2u);

    std::map<uint64_t, std::string> seen;
    int withoutName = 0;
    struct Visit {
        std::map<uint64_t, std::string>* mpSeen;
        int* mpWithout;
        static void Fn(const VHArchive2::ResourceEntry& entry, const String* name, void* data) {
            auto* v = static_cast<Visit*>(data);
            if (name)
                (*v->mpSeen)[entry.mNameCRC] = std::string(std::string_view(*name));
            else
                ++*v->mpWithout;
        }
    } visit{&seen, &withoutName};
    const int readsBefore = StreamTestSupport::AsVector(stream).mReadCalls;
    ASSERT_TRUE(archive->VisitNames(&Visit::Fn, &visit));
    EXPECT_EQ(StreamTestSupport::AsVector(stream).mReadCalls - readsBefore, 2);
    EXPECT_EQ(withoutName, 1);
    ASSERT_EQ(seen.size(), size_t(kEntries));
    for (int i = 0; i < kEntries; ++i) {
        const std::string expected =
            std::string(1, char('A' + i % 2)) + char('a' + i / 2 % 26) + char('0' + i % 10);
        EXPECT_EQ(seen[uint64_t(i) + 1], expected) << i;
    }
}

// Listings of one archive from several threads at once, the name pages read by job workers: each pass
// has its own buffers, so every thread sees every name.
TEST(ArchiveListingStress, SeveralThreadsListOneArchiveWithJobWorkers) {
    StreamServices services{2};
    VHArchiveWriter writer;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("page-filler-" + std::to_string(i) + std::string(size_t(400 + i % 7), 'n'));
        ASSERT_TRUE(writer.AddResource(names.back().c_str(), MakeVector({uint8_t(i), uint8_t(i >> 8)})));
    }
    Ptr<DataStream> payload = MakeVector({});
    ASSERT_TRUE(writer.WritePayload(payload, 0));
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(payload, ResourceAddress()));
    ASSERT_TRUE(archive);
    ASSERT_GT(archive->GetNamePageCount(), 1u);

    constexpr int kThreads = 4;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                Set<String> listed;
                archive->GetResourceNames(listed, nullptr);
                if (listed.size() != names.size()) ++faults[t];
                Set<Symbol> matching;
                const StringMask mask("page-filler-1*");
                archive->GetResources(matching, &mask);
                if (matching.count(Symbol(names[1].c_str())) != 1 ||
                    matching.count(Symbol(names[2].c_str())) != 0)
                    ++faults[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << t;
}

}  // namespace
