#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VectorStream.h"
#include "foundation/text/StringMask.h"
#include "reflection/MetaClassDescription.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"

using namespace archive_test;
using StreamTestSupport::MakeVector;
using StreamTestSupport::StreamServices;

namespace {

std::string Str(const String& s) {
    return std::string(std::string_view(s));
}

class Archive : public ::testing::Test {
protected:
    StreamServices mServices{0};

    std::unique_ptr<VHArchive2> LoadBytes(const Bytes& bytes) {
        return std::unique_ptr<VHArchive2>(
            VHArchive2::LoadPayload(MakeVector(bytes.mData), ResourceAddress()));
    }
};

// The archive of one entry "a.prop" holding "hi": the payload of the smallest container of that archive.
Bytes OneEntryPayload() {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(7).U32(1);
    Entry(b, "a.prop", 0, 2, 0, 0);
    b.Text("a.prop", true).Text("hi", false);
    return b;
}

TEST_F(Archive, OneEntryArchiveAnswersLookupsOpensAndNames) {
    const Bytes payload = OneEntryPayload();
    ASSERT_EQ(payload.Size(), 49u);
    std::unique_ptr<VHArchive2> archive = LoadBytes(payload);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetVersion(), 2);
    EXPECT_TRUE(archive->HasResource("A.PROP"));
    EXPECT_FALSE(archive->HasResource("b.prop"));

    Ptr<DataStream> resource = archive->OpenResource("a.prop");
    ASSERT_TRUE(resource);
    EXPECT_EQ(ReadAll(resource), "hi");
    EXPECT_EQ(Str(archive->GetResourceName("A.Prop")), "a.prop");

    uint64_t size = 9, offset = 9, preload = 9;
    EXPECT_TRUE(archive->GetResourceInfo("a.prop", size, offset, preload));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(preload, 0u);

    EXPECT_FALSE(archive->OpenResource("b.prop"));
    EXPECT_EQ(Str(archive->GetResourceName("b.prop")), "");
    EXPECT_FALSE(archive->GetResourceInfo("b.prop", size, offset, preload));
}

TEST_F(Archive, ArchiveWithoutEntriesLoadsAndFindsNothing) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(0).U32(0);
    std::unique_ptr<VHArchive2> archive = LoadBytes(b);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetResourceCount(), 0);
    EXPECT_FALSE(archive->HasResource("a"));
    EXPECT_FALSE(archive->OpenResource("a"));
    Set<Symbol> symbols;
    Set<String> names;
    const StringMask all("*");
    EXPECT_TRUE(archive->GetResources(symbols, nullptr));
    EXPECT_TRUE(archive->GetResources(symbols, &all));
    EXPECT_TRUE(archive->GetResourceNames(names, nullptr));
    EXPECT_TRUE(symbols.empty());
    EXPECT_TRUE(names.empty());
}

// Header fields at and beyond their limits, over a stream of zeros big enough that only the limit
// itself can refuse the archive.
TEST_F(Archive, HeaderLimitsAreEnforced) {
    struct Case {
        const char* what;
        uint32_t magic;
        uint32_t reserved;  // written for versions 0 and 1
        uint32_t tableSize;
        uint32_t entryCount;
        bool loads;
    };
    const Case cases[] = {
        {"reserved 14", VHArchive2::kMagicVersion1, 14, 0, 0, true},
        {"reserved 15", VHArchive2::kMagicVersion1, 15, 0, 0, false},
        {"reserved 15, version 0", VHArchive2::kMagicVersion0, 15, 0, 0, false},
        {"largest name table", VHArchive2::kMagicVersion2, 0, 0x10000000, 0, true},
        {"name table too large", VHArchive2::kMagicVersion2, 0, 0x10000001, 0, false},
        {"entry count 0x100000", VHArchive2::kMagicVersion2, 0, 0, 0x100000, false},
        {"entry count 2^32-1", VHArchive2::kMagicVersion2, 0, 0, 0xFFFFFFFF, false},
        {"magic VHA5", VHArchive2::kMagicVersion2 + 1, 0, 0, 0, false},
        {"magic VHA1", VHArchive2::kMagicVersion0 - 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.U32(c.magic);
        if (c.magic == VHArchive2::kMagicVersion0 || c.magic == VHArchive2::kMagicVersion1) b.U32(c.reserved);
        b.U32(c.tableSize).U32(c.entryCount);
        Ptr<DataStream> stream(new ZeroStream(b.mData, 0x30000000));
        std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(stream, ResourceAddress()));
        EXPECT_EQ(archive != nullptr, c.loads) << c.what;
    }
}

TEST_F(Archive, TheLargestEntryCountLoads) {
    // Entries of rising name CRCs 1, 2, 3 ..., empty, all on name page 0.
    auto fill = [](uint64_t position, uint8_t* out, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = position + i;
            uint8_t byte = 0;
            if (at < 12) {
                const uint32_t header[3] = {VHArchive2::kMagicVersion2, 0, VHArchive2::kMaxEntryCount};
                byte = static_cast<uint8_t>(header[at / 4] >> (8 * (at % 4)));
            } else if ((at - 12) % 28 < 8) {
                byte = static_cast<uint8_t>(((at - 12) / 28 + 1) >> (8 * ((at - 12) % 28)));
            }
            out[i] = byte;
        }
    };
    Ptr<DataStream> stream(new GeneratedStream(12 + uint64_t(VHArchive2::kMaxEntryCount) * 28, fill));
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(stream, ResourceAddress()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetResourceCount(), int32_t(VHArchive2::kMaxEntryCount));
    EXPECT_TRUE(archive->HasResource(Symbol(static_cast<unsigned long long>(VHArchive2::kMaxEntryCount))));
}

// A payload that ends inside the entries or the name table is damaged: the load fails instead of
// answering entries of zeros.
TEST_F(Archive, TruncatedEntriesOrNameTableFailTheLoad) {
    const Bytes whole = OneEntryPayload();
    for (size_t cut : {size_t(12), size_t(20), size_t(39), size_t(40), size_t(46)}) {
        Bytes b;
        b.mData.assign(whole.mData.begin(), whole.mData.begin() + cut);
        EXPECT_FALSE(LoadBytes(b)) << cut;
    }
    // Without the data area the archive loads; the resource then reads short.
    Bytes noData;
    noData.mData.assign(whole.mData.begin(), whole.mData.begin() + 47);
    std::unique_ptr<VHArchive2> archive = LoadBytes(noData);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadAll(archive->OpenResource("a.prop")), "");
}

TEST_F(Archive, VersionOneArchiveReads) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion1).U32(3).U32(8).U32(2);
    // Entries in CRC order; names "x" and "yz" on page 0.
    std::vector<std::pair<const char*, uint16_t>> names = {{"x", 0}, {"yz", 2}};
    if (Crc("x") > Crc("yz")) std::swap(names[0], names[1]);
    for (auto& [name, at] : names)
        Entry(b, name, std::string(name) == "x" ? 0 : 3, std::string(name) == "x" ? 3 : 2, 0, at, 7);
    b.Text("x", true).Text("yz", true).Zeros(3);
    b.Text("abcde", false);
    std::unique_ptr<VHArchive2> archive = LoadBytes(b);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetVersion(), 1);
    EXPECT_EQ(ReadAll(archive->OpenResource("x")), "abc");
    EXPECT_EQ(ReadAll(archive->OpenResource("YZ")), "de");
    EXPECT_EQ(Str(archive->GetResourceName("x")), "x");
    EXPECT_EQ(Str(archive->GetResourceName("yz")), "yz");
}

// A version-0 archive: entries in any order, names as length-prefixed texts anywhere in the table.
Bytes Version0Archive(const std::vector<std::string>& names, const std::vector<std::string>& data) {
    Bytes table;
    std::vector<uint32_t> positions;
    // Names stored back to front, so that table order differs from entry order.
    for (size_t i = names.size(); i-- > 0;) {
        positions.insert(positions.begin(), static_cast<uint32_t>(table.Size()));
        table.U32(static_cast<uint32_t>(names[i].size())).Text(names[i], false);
    }
    Bytes b;
    b.U32(VHArchive2::kMagicVersion0)
        .U32(0)
        .U32(static_cast<uint32_t>(table.Size()))
        .U32(static_cast<uint32_t>(names.size()));
    uint64_t offset = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        b.U64(Crc(names[i].c_str()))
            .U64(offset)
            .U32(positions[i])
            .U32(static_cast<uint32_t>(data[i].size()))
            .U32(0);
        offset += data[i].size();
    }
    b.Append(table.mData);
    for (const std::string& d : data) b.Text(d, false);
    return b;
}

TEST_F(Archive, VersionZeroArchiveReadsInAnyOrder) {
    const std::vector<std::string> names = {"zeta.txt", "alpha.txt", "mid.bin", "empty"};
    const std::vector<std::string> data = {"Z", "alpha!", "mmm", ""};
    std::unique_ptr<VHArchive2> archive = LoadBytes(Version0Archive(names, data));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetVersion(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadAll(archive->OpenResource(names[i].c_str())), data[i]) << names[i];
        EXPECT_EQ(Str(archive->GetResourceName(names[i].c_str())), names[i]);
    }
    const DCArray<VHArchive2::ResourceEntry>& entries = archive->GetEntries();
    for (int i = 1; i < entries.GetSize(); ++i) EXPECT_LT(entries[i - 1].mNameCRC, entries[i].mNameCRC);
}

// Names totalling more than a page repack into several pages; every name is found where its entry says,
// the first name of each new page too.
TEST_F(Archive, VersionZeroNamesRepackIntoSeveralPages) {
    std::vector<std::string> names, data;
    for (int i = 0; i < 7; ++i) {
        names.push_back(std::string(20000 + i, char('a' + i)));
        data.push_back(std::to_string(i));
    }
    names.push_back("short");
    data.push_back("s");
    names.push_back(std::string(VHArchive2::kMaxNameLength, 'q'));  // fills a page with its zero
    data.push_back("q");
    std::unique_ptr<VHArchive2> archive = LoadBytes(Version0Archive(names, data));
    ASSERT_TRUE(archive);
    EXPECT_GE(archive->GetNamePageCount(), 4u);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Str(archive->GetResourceName(names[i].c_str())), names[i]) << i;
        EXPECT_EQ(ReadAll(archive->OpenResource(names[i].c_str())), data[i]) << i;
    }
    Set<String> listed;
    EXPECT_TRUE(archive->GetResourceNames(listed, nullptr));
    EXPECT_EQ(listed.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(listed.count(String(name.c_str())), 1u);
}

TEST_F(Archive, VersionZeroNamesThatCannotBeRepackedFailTheLoad) {
    // A name of a whole page has no room for its terminating zero.
    EXPECT_FALSE(LoadBytes(Version0Archive({std::string(VHArchive2::kNamePageSize, 'n')}, {"x"})));
    // A name position outside the table, and a length running past its end.
    Bytes outside = Version0Archive({"abc"}, {"x"});
    outside.mData[16 + 16] = 200;  // the entry's name position
    EXPECT_FALSE(LoadBytes(outside));
    Bytes tooLong = Version0Archive({"abc"}, {"x"});
    tooLong.mData[16 + 28] = 4;  // the stored length of the only name
    EXPECT_FALSE(LoadBytes(tooLong));
    // Entries without any name table.
    Bytes noTable;
    noTable.U32(VHArchive2::kMagicVersion0).U32(0).U32(0).U32(1).U64(Crc("a")).U64(0).U32(0).U32(1).U32(0);
    noTable.Text("a", false);
    EXPECT_FALSE(LoadBytes(noTable));
    // Many entries sharing one long name would blow the repacked table up: refused.
    Bytes shared;
    const uint32_t count = 64;
    shared.U32(VHArchive2::kMagicVersion0).U32(0).U32(4 + 40000).U32(count);
    for (uint32_t i = 0; i < count; ++i) shared.U64(i + 1).U64(0).U32(0).U32(0).U32(0);
    shared.U32(40000).Text(std::string(40000, 'm'), false);
    EXPECT_FALSE(LoadBytes(shared));
}

// A name's text ends at its zero or at the end of the bytes the page read delivered, never beyond.
TEST_F(Archive, NamesAreBoundedByTheBytesOfTheTable) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(5).U32(2);
    std::vector<std::pair<const char*, uint16_t>> entries = {{"abcde", 0}, {"ghost", 9}};
    if (Crc("abcde") > Crc("ghost")) std::swap(entries[0], entries[1]);
    for (size_t i = 0; i < entries.size(); ++i) Entry(b, entries[i].first, i, 1, 0, entries[i].second);
    b.Text("abcde", false).Text("DATA-AFTER-THE-TABLE", true);
    std::unique_ptr<VHArchive2> archive = LoadBytes(b);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Str(archive->GetResourceName("abcde")), "abcde");
    EXPECT_EQ(Str(archive->GetResourceName("ghost")), "");
    Set<String> listed;
    archive->GetResourceNames(listed, nullptr);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Str(*listed.begin()), "abcde");
}

TEST_F(Archive, NamesOnPagesBeyondTheTableAreEmpty) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(0).U32(1);
    Entry(b, "a", 0, 1, 0, 0);
    b.Text("a-looks-like-a-name", true);
    std::unique_ptr<VHArchive2> archive = LoadBytes(b);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Str(archive->GetResourceName("a")), "");
    EXPECT_EQ(ReadAll(archive->OpenResource("a")), "a");
}

TEST_F(Archive, EmptyResourceOpensAsAnEmptyStream) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(2).U32(1);
    Entry(b, "e", 0, 0, 0, 0);
    b.Text("e", true).Text("not-empty", false);
    std::unique_ptr<VHArchive2> archive = LoadBytes(b);
    ASSERT_TRUE(archive);
    Ptr<DataStream> stream = archive->OpenResource("e");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_EQ(ReadAll(stream), "");
}

TEST_F(Archive, ListingWithoutMaskReadsNoNamesAndWithMaskOnlyMatches) {
    Bytes b;
    const std::vector<std::string> names = {"one.prop", "two.prop", "three.lua"};
    std::vector<std::pair<uint64_t, std::pair<std::string, uint16_t>>> sorted;
    uint16_t at = 0;
    for (const std::string& n : names) {
        sorted.push_back({Crc(n.c_str()), {n, at}});
        at = static_cast<uint16_t>(at + n.size() + 1);
    }
    std::sort(sorted.begin(), sorted.end());
    b.U32(VHArchive2::kMagicVersion2).U32(at).U32(3);
    for (size_t i = 0; i < sorted.size(); ++i)
        Entry(b, sorted[i].second.first.c_str(), i, 1, 0, sorted[i].second.second);
    for (const std::string& n : names) b.Text(n, true);
    b.Text("def", false);
    Ptr<DataStream> stream = MakeVector(b.mData);
    std::unique_ptr<VHArchive2> archive(VHArchive2::LoadPayload(stream, ResourceAddress()));
    ASSERT_TRUE(archive);

    const int readsBefore = StreamTestSupport::AsVector(stream).mReadCalls;
    Set<Symbol> all;
    EXPECT_TRUE(archive->GetResources(all, nullptr));
    EXPECT_EQ(StreamTestSupport::AsVector(stream).mReadCalls, readsBefore);
    EXPECT_EQ(all.size(), 3u);

    const StringMask props("*.PROP");
    Set<Symbol> matching;
    EXPECT_TRUE(archive->GetResources(matching, &props));
    EXPECT_EQ(matching.size(), 2u);
    EXPECT_EQ(matching.count(Symbol("one.prop")) + matching.count(Symbol("two.prop")), 2u);
    Set<String> matchingNames;
    EXPECT_TRUE(archive->GetResourceNames(matchingNames, &props));
    ASSERT_EQ(matchingNames.size(), 2u);
    EXPECT_EQ(Str(*matchingNames.begin()), "one.prop");
    EXPECT_EQ(Str(*matchingNames.rbegin()), "two.prop");
}

TEST_F(Archive, ResourceEntryIsReflected) {
    MetaClassDescription* d =
        MetaClassDescription_Typed<VHArchive2::ResourceEntry>::GetMetaClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mpTypeName, "VHArchive2::ResourceEntry");
    const char* expected[] = {"mNameCRC",     "mOffset",        "mSize",
                              "mPreloadSize", "mNamePageIndex", "mNamePageOffset"};
    const int offsets[] = {0, 8, 16, 20, 24, 26};
    int i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        ASSERT_LT(i, 6);
        EXPECT_STREQ(m->mpName, expected[i]);
        EXPECT_EQ(m->mOffset, offsets[i]);
    }
    EXPECT_EQ(i, 6);
    EXPECT_STREQ(
        MetaClassDescription_Typed<DCArray<VHArchive2::ResourceEntry>>::GetMetaClassDescription()->mpTypeName,
        "DCArray<VHArchive2::ResourceEntry>");
}

// Archives whose entries carry the given (rising) name CRCs, entry i holding the one byte i % 251 at
// data offset i; no names.
Bytes ArchiveOfCrcs(const std::vector<uint64_t>& crcs) {
    Bytes b;
    b.U32(VHArchive2::kMagicVersion2).U32(0).U32(static_cast<uint32_t>(crcs.size()));
    for (size_t i = 0; i < crcs.size(); ++i) b.U64(crcs[i]).U64(i).U32(1).U32(0).U16(0).U16(0);
    for (size_t i = 0; i < crcs.size(); ++i) b.mData.push_back(static_cast<uint8_t>(i % 251));
    return b;
}

// The odd number whose product with 0x9E3779B97F4A7C15 is 1 modulo 2^64 (Newton's iteration).
uint64_t InverseOfMixer() {
    const uint64_t mixer = 0x9E3779B97F4A7C15ull;
    uint64_t inverse = mixer;
    for (int i = 0; i < 6; ++i) inverse *= 2 - mixer * inverse;
    return inverse;
}

// Every entry is found by its CRC and opens its own bytes, whatever the pattern of the CRCs, and CRCs
// that are not stored are not found. The patterns: random ones, a dense run, ones that agree in their low
// 32 bits, and ones that a multiplicative hash by the golden ratio sends to one place (as a crafted
// archive could), with absent CRCs sent there too: 200 of them, and 300, more than any lookup table
// should probe in a row.
TEST_F(Archive, EveryEntryIsFoundByItsCrcWhateverTheCrcPattern) {
    struct Case {
        const char* what;
        std::vector<uint64_t> crcs;
        std::vector<uint64_t> absent;  // besides each stored CRC less 1
    };
    std::vector<Case> cases;
    std::mt19937_64 random(46);
    Case spread{"random", {}, {}};
    for (int i = 0; i < 5000; ++i) spread.crcs.push_back(random());
    for (int i = 0; i < 500; ++i) spread.absent.push_back(random());
    cases.push_back(spread);
    Case run{"dense run", {}, {0, 0x0FFF, 0x1000 + 6000, ~0ull}};
    for (uint64_t i = 0; i < 3000; ++i) run.crcs.push_back(0x1000 + 2 * i);
    cases.push_back(run);
    Case low{"same low bits", {}, {0x12345679, (2001ull << 33) | 0x12345679}};
    for (uint64_t i = 1; i <= 2000; ++i) low.crcs.push_back((i << 33) | 0x12345679);
    cases.push_back(low);
    for (uint64_t count : {200, 300}) {
        Case crowded{count == 200 ? "one place, 200" : "one place, 300", {}, {}};
        for (uint64_t i = 1; i <= count; ++i) crowded.crcs.push_back(i * InverseOfMixer());
        for (uint64_t i = count + 1; i <= count + 50; ++i) crowded.absent.push_back(i * InverseOfMixer());
        cases.push_back(crowded);
    }
    for (Case& c : cases) {
        std::vector<uint64_t> sorted = c.crcs;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::unique_ptr<VHArchive2> archive = LoadBytes(ArchiveOfCrcs(sorted));
        ASSERT_TRUE(archive) << c.what;
        auto stored = [&](uint64_t crc) { return std::binary_search(sorted.begin(), sorted.end(), crc); };
        auto symbol = [](uint64_t crc) { return Symbol(static_cast<unsigned long long>(crc)); };
        int faults = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            const VHArchive2::ResourceEntry* entry = archive->_FindResource(symbol(sorted[i]));
            if (entry == nullptr || entry->mNameCRC != sorted[i] || entry->mOffset != i) ++faults;
            if (i % 97 == 0) {
                Ptr<DataStream> opened = archive->OpenResource(symbol(sorted[i]));
                if (!opened || ReadAll(opened) != std::string(1, char(i % 251))) ++faults;
            }
            if (!stored(sorted[i] - 1) && archive->HasResource(symbol(sorted[i] - 1))) ++faults;
        }
        for (uint64_t crc : c.absent)
            if (!stored(crc) && archive->_FindResource(symbol(crc)) != nullptr) ++faults;
        EXPECT_EQ(faults, 0) << c.what;
    }
}

// Lookups, opens and reads of one archive from several threads at once.
TEST_F(Archive, StressLookupsAndOpensFromSeveralThreads) {
    const std::vector<std::string> names = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"};
    std::vector<std::string> data;
    for (const std::string& n : names) data.push_back(n + "-data");
    std::unique_ptr<VHArchive2> archive = LoadBytes(Version0Archive(names, data));
    ASSERT_TRUE(archive);
    constexpr int kThreads = 4;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const size_t i = (round + t) % names.size();
                if (!archive->HasResource(names[i].c_str()) || archive->HasResource("missing")) ++faults[t];
                if (ReadAll(archive->OpenResource(names[i].c_str())) != data[i]) ++faults[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << t;
}

}  // namespace
