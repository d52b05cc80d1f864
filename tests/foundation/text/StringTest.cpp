#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../StringPrinting.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"

namespace {

bool IsInsideObject(const String& s) {
    const char* p = s.data();
    const char* o = reinterpret_cast<const char*>(&s);
    return p >= o && p < o + sizeof(String);
}

std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

// Short texts live in the object; longer ones take the smallest multiple of 16 larger than their length.
TEST(StringStorage, InlineLimitAndBlockRounding) {
    const String inlineText(Text(String::kInlineCapacity).c_str());
    EXPECT_TRUE(IsInsideObject(inlineText));
    EXPECT_EQ(inlineText.capacity(), String::kInlineCapacity);

    struct Case {
        size_t length;
        size_t block;
    };
    for (const Case& c : {Case{16, 32}, Case{31, 32}, Case{32, 48}, Case{47, 48}, Case{100, 112}}) {
        const String s(Text(c.length).c_str());
        EXPECT_FALSE(IsInsideObject(s)) << c.length;
        EXPECT_EQ(size_t(s.capacity()) + 1, c.block) << c.length;
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
}

TEST(StringStorage, GrowthAtLeastDoublesAndCopiesDoNotShare) {
    String s(Text(20).c_str());
    EXPECT_EQ(s.capacity(), 31u);
    s.append("x");
    EXPECT_EQ(s.capacity(), 31u);  // still fits
    s.append(Text(11).c_str());    // 32 bytes: needs more than 31
    EXPECT_GE(s.capacity(), 62u);
    EXPECT_EQ((s.capacity() + 1) % 16, 0u);

    String copy(s);
    EXPECT_NE(copy.data(), s.data());
    copy[0] = 'Z';
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(size_t(copy.capacity()) + 1, size_t(48));  // sized to its length, not the source's capacity
}

TEST(StringStorage, EditsThatAliasTheirOwnText) {
    String s("0123456789abcdefghij");
    s.append(s.data() + 10, 10);
    EXPECT_EQ(s, "0123456789abcdefghijabcdefghij");
    s.replace(0, 2, s.data() + 4, 20);
    EXPECT_EQ(s, "456789abcdefghijabcd23456789abcdefghijabcdefghij");
    s.insert(3, s.data(), 3);
    EXPECT_EQ(s.substr(0, 9), "456456789");
    s = s.c_str() + 40;
    EXPECT_EQ(s, "jabcdefghij");
}

// Fills the 1 MiB string heap: further strings come from the general heap, are recognised by address
// when freed, and the string heap serves again once it has room.
TEST(StringStorage, ExhaustedStringHeapFallsBackToTheGeneralHeap) {
    std::vector<String> strings;
    const std::string text = Text(1000);
    for (int i = 0; i < 2000; ++i) {
        strings.emplace_back((std::to_string(i) + text).c_str());
        if (!StringAllocatorBase::IsInStringHeap(strings.back().data())) break;
    }
    ASSERT_GT(strings.size(), 1u);
    ASSERT_FALSE(StringAllocatorBase::IsInStringHeap(strings.back().data()));
    EXPECT_TRUE(StringAllocatorBase::IsInStringHeap(strings.front().data()));
    EXPECT_GT(strings.size(), 900u);  // most of the megabyte held strings

    // A second fallback block, then both fallback blocks are released to the general heap.
    String overflow((std::string("x") + text).c_str());
    EXPECT_FALSE(StringAllocatorBase::IsInStringHeap(overflow.data()));
    const int64_t before = MacHeap::GetNumAllocatedBytes();
    const size_t footprint = MacHeap::DataSize(overflow.data());
    overflow = String();
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), before - int64_t(footprint));

    for (size_t i = 0; i < strings.size(); ++i)
        ASSERT_EQ(std::string_view(strings[i]), std::to_string(i) + text) << i;
    strings.pop_back();
    strings.erase(strings.begin() + 10);  // makes room inside the heap
    String again((std::string("y") + text).c_str());
    EXPECT_TRUE(StringAllocatorBase::IsInStringHeap(again.data()));
}

// The string heap is shared: threads building and dropping strings at once keep every text intact.
TEST(StringStorage, ThreadsShareTheStringHeap) {
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            std::vector<String> kept;
            for (int i = 0; i < 2000; ++i) {
                const std::string text = std::to_string(t) + ":" + Text(16 + (i * 37) % 200);
                kept.emplace_back(text.c_str());
                if (kept.size() > 50) kept.erase(kept.begin());
                if (std::string_view(kept.back()) != text) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(StringStorage, MoveAndSwap) {
    String a("short"), b(Text(40).c_str());
    const char* heap = b.data();
    String c(static_cast<String&&>(b));
    EXPECT_EQ(c.data(), heap);
    EXPECT_TRUE(b.empty());
    a.swap(c);
    EXPECT_EQ(a.data(), heap);
    EXPECT_EQ(c, "short");
}

TEST(String, NumberConstructors) {
    EXPECT_EQ(String(0.5f), "0.500000");
    EXPECT_EQ(String(-1), "-1");
    EXPECT_EQ(String(4294967295u), "4294967295");
    EXPECT_EQ(String(-5L), "-5");
    EXPECT_EQ(String(18446744073709551615ull), "18446744073709551615");
    const char text[] = "abcdef";
    EXPECT_EQ(String(text + 1, text + 4), "bcd");
}

TEST(String, OrderingIsBytewise) {
    EXPECT_LT(String("abc"), String("abd"));
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_LT(String("Z"), String("a"));
    EXPECT_LT(String("a"), String("\xE0"));  // bytes above 0x7F order after ASCII
    std::map<String, int> m = {{String("b"), 2}, {String("a"), 1}};
    EXPECT_EQ(m.begin()->second, 1);
}

TEST(String, CaseHandlingIsAsciiOnly) {
    EXPECT_TRUE(String("Data/Texture").IsEquivalentTo("data/TEXTURE"));
    EXPECT_TRUE(String("Data/Texture").IsEquivalentTo_BackCompat_DoNotUse("data/TEXTURE"));
    EXPECT_FALSE(String("\xC3\x84").IsEquivalentTo("\xC3\xA4"));  // Ä and ä
    EXPECT_FALSE(String("abc").IsEquivalentTo("abcd"));
    String s("MiXed \xC3\x84");
    EXPECT_EQ(s.ToLower(), "mixed \xC3\x84");
    EXPECT_EQ(s.ToUpper(), "MIXED \xC3\x84");
}

// Prefix, suffix and substring tests, including the empty argument and the empty string.
TEST(String, AffixAndSubstringTable) {
    const String empty, text("Module.PROP");
    EXPECT_TRUE(empty.StartsWith(""));
    EXPECT_TRUE(text.StartsWith(""));
    EXPECT_TRUE(empty.HasSubstring(""));
    EXPECT_FALSE(empty.EndsWith(""));
    EXPECT_TRUE(text.EndsWith(""));
    EXPECT_FALSE(empty.HasSubstringCaseInsensitive(""));
    EXPECT_TRUE(text.HasSubstringCaseInsensitive(""));
    EXPECT_TRUE(empty.HasSubstringCaseInsensitive_BackCompat_DoNotUse(""));
    EXPECT_TRUE(empty.StartsWithCaseInsensitive(""));
    EXPECT_TRUE(empty.EndsWithCaseInsensitive(""));

    EXPECT_TRUE(text.StartsWith("Mod"));
    EXPECT_FALSE(text.StartsWith("mod"));
    EXPECT_TRUE(text.StartsWithCaseInsensitive("mOD"));
    EXPECT_TRUE(text.EndsWith(".PROP"));
    EXPECT_FALSE(text.EndsWith(".prop"));
    EXPECT_TRUE(text.EndsWithCaseInsensitive(".prop"));
    EXPECT_FALSE(text.EndsWith("xModule.PROP"));
    EXPECT_TRUE(text.HasSubstring("e.P"));
    EXPECT_FALSE(text.HasSubstring("E.P"));
    EXPECT_TRUE(text.HasSubstringCaseInsensitive("E.pr"));
    EXPECT_TRUE(text.HasSubstringCaseInsensitive_BackCompat_DoNotUse("E.pr"));
    EXPECT_FALSE(text.HasSubstringCaseInsensitive("prop."));
}

TEST(String, ComputeCRC) {
    EXPECT_EQ(String("123456789").ComputeCRC(true), 0xCBF43926u);
    EXPECT_EQ(String("").ComputeCRC(true), 0u);
    EXPECT_EQ(String("").ComputeCRC(false), 0u);
    EXPECT_EQ(String("Scene.PROP").ComputeCRC(false), String("scene.prop").ComputeCRC(false));
    EXPECT_EQ(String("Scene.PROP").ComputeCRC(false), String("scene.prop").ComputeCRC(true));
    EXPECT_NE(String("Scene.PROP").ComputeCRC(true), String("scene.prop").ComputeCRC(true));
}

TEST(String, FormatUsesTheThreadsTemporaryBuffer) {
    Memory::ShutdownTempBuffer();
    EXPECT_EQ(String::Format("%d", 5), "");  // no temporary buffer: the empty string

    Memory::InitializeTempBuffer(16);
    ASSERT_TRUE(Memory::ExistTempBuffer());
    EXPECT_EQ(String::Format("%s-%03d", "id", 7), "id-007");
    EXPECT_EQ(String::Format("%s", "0123456789abcdefXYZ"), "0123456789abcde");  // cut to the buffer less one
    EXPECT_FALSE(Memory::IsTempBufferLocked());
    const char* outside = "%s%n%x";  // outside text goes through "%s" and is not interpreted
    EXPECT_EQ(String::Format("%s", outside), "%s%n%x");

    // Only the space behind the marker is offered.
    ASSERT_NE(Memory::AllocTempBuffer(10, 1), nullptr);
    EXPECT_EQ(String::Format("%s", "abcdefgh"), "abcde");
    Memory::ShutdownTempBuffer();
}

TEST(String, BinToString) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(String::BinToString(bytes, 4), "000fa5ff");
    EXPECT_EQ(String::BinToString(bytes, 0), "");
}

TEST(String, SearchesReturnNposWhenAbsent) {
    const String s("a/b/c.txt");
    EXPECT_EQ(s.find('/'), 1u);
    EXPECT_EQ(s.rfind('/'), 3u);
    EXPECT_EQ(s.find("q"), String::npos);
    EXPECT_EQ(s.find("t", 9), String::npos);
    EXPECT_EQ(s.find("t", 8), 8u);
    EXPECT_EQ(s.find_last_of("/\\"), 3u);
    EXPECT_EQ(s.find_first_not_of("a/"), 2u);
    EXPECT_EQ(s.substr(4), "c.txt");
    EXPECT_EQ(s.substr(40), "");
}
