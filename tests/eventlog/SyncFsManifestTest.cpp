// The manifest of a downloadable file system: what its streaming reader takes, refuses and ignores, the MD5
// chains, equality and assignment.
#include <gtest/gtest.h>

#include <string>

#include "../support/SymbolTwin.h"
#include "eventlog/syncfs/SyncFsManifest.h"

namespace {

using SyncFs::FileInfo;
using SyncFs::Manifest;
using SyncFs::ManifestParser;

const char kMd5A[] = "5d41402abc4b2a76b9719d911017c592";
const char kMd5B[] = "7d793037a0760186574b0282f2f435e7";

std::string Entry(const std::string& name, const std::string& md5, const std::string& length,
                  const std::string& url = "\"https://127.0.0.1/blob\"") {
    return "{\"name\":\"" + name + "\",\"md5\":\"" + md5 + "\",\"url\":" + url + ",\"content-length\":" + length + "}";
}

std::string Objects(const std::string& entries) {
    return "{\"fsk\":\"k1\",\"objects\":[" + entries + "]}";
}

// Reads in the reader's chunks (1024 bytes) and, to show that nothing depends on where they end, in 3 bytes.
bool Read(Manifest& manifest, const std::string& text) {
    Manifest small;
    ManifestParser smallParser(small);
    const bool smallResult = smallParser.Read(text.data(), text.size(), 3);
    manifest.Reset();
    ManifestParser parser(manifest);
    manifest.mbValid = parser.Read(text.data(), text.size());
    EXPECT_EQ(smallResult, manifest.mbValid) << text;
    EXPECT_EQ(small.mObjects.size(), manifest.mObjects.size()) << text;
    return manifest.mbValid;
}

TEST(SyncFsManifest, DocumentsWithoutEntriesReadValid) {
    for (const char* text : {"", "  \n ", "/* c */ // d\n", "[]", "[{\"objects\":[]}]", "\"text\"", "42",
                             "{\"deeper\":{\"objects\":[" "{\"name\":\"a\"}" "]}}", "{\"objects\":[[{\"name\":\"a\"}]]}",
                             "{\"Objects\":[{}]}"}) {
        Manifest manifest;
        EXPECT_TRUE(Read(manifest, text)) << text;
        EXPECT_TRUE(manifest.mObjects.empty()) << text;
        EXPECT_EQ(manifest.mTotalBytes, 0u) << text;
    }
}

TEST(SyncFsManifest, EntriesKeepFileOrderAndTheirFields) {
    Manifest manifest;
    const std::string text = "/* served */ {\"fsk\":\"k0\",\"fsk\":\"k1\",\"other\":{\"name\":\"x\"},\"objects\":[" +
                             Entry("a.txt", kMd5A, "5") + ",7,{\"Name\":\"b\",\"name\":\"b.bin\",\"md5\":\"" + kMd5B +
                             "\",\"url\":\"https://127.0.0.1/b\",\"content-length\":20,\"extra\":{\"name\":\"no\"}}]}";
    ASSERT_TRUE(Read(manifest, text));
    EXPECT_EQ(std::string(manifest.mFsk.c_str()), "k1");
    ASSERT_EQ(manifest.mObjects.size(), 2u);
    const FileInfo* a = manifest.mObjects.front();
    const FileInfo* b = manifest.mObjects.back();
    EXPECT_EQ(std::string(a->mName.c_str()), "a.txt");
    EXPECT_EQ(std::string(a->mMd5.c_str()), kMd5A);
    EXPECT_EQ(std::string(a->mUrl.c_str()), "https://127.0.0.1/blob");
    EXPECT_EQ(a->mContentLength, 5);
    EXPECT_EQ(std::string(b->mName.c_str()), "b.bin");
    EXPECT_EQ(b->mContentLength, 20);
    EXPECT_EQ(manifest.mTotalBytes, 25u);
}

TEST(SyncFsManifest, TheLengthIsTakenOnlyAsA32BitInteger) {
    struct Case {
        const char* length;
        bool valid;
        int32_t stored;
    };
    // A length that is no positive integer cannot bound the download: the entry is refused.
    for (const Case& c : {Case{"5", true, 5}, Case{"\"5\"", false, 0}, Case{"5.0", false, 0}, Case{"0", false, 0},
                          Case{"-1", false, 0}, Case{"2147483647", true, 2147483647}, Case{"2147483648", false, 0},
                          Case{"-2147483649", false, 0}, Case{"1e999", false, 0}}) {
        Manifest manifest;
        EXPECT_EQ(Read(manifest, Objects(Entry("a", kMd5A, c.length))), c.valid) << c.length;
        if (c.valid) {
            ASSERT_EQ(manifest.mObjects.size(), 1u) << c.length;
            EXPECT_EQ(manifest.mObjects.front()->mContentLength, c.stored) << c.length;
        }
    }
}

TEST(SyncFsManifest, BrokenOrUnplaceableDocumentsReadInvalid) {
    const std::string cut = Objects(Entry("a", kMd5A, "1")).substr(0, 36) ;
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const std::string cases[] = {
        "{\"fsk\":\"k1\",\"objects\":[{",            // cut after an element's brace
        cut,                                          // cut inside an element
        "{\"objects\":[] ",                           // the top-level map never closed
        "{\"objects\":[]} {}",                        // a second document
        "{\"fsk\":\"\xc3\x28\"}",                     // not UTF-8
        deep,                                         // nested deeper than 64
        Objects(Entry("../evil", kMd5A, "1")),
        Objects(Entry("sub/file", kMd5A, "1")),
        Objects(Entry("..", kMd5A, "1")),
        Objects(Entry("back\\\\slash", kMd5A, "1")),
        Objects(Entry("", kMd5A, "1")),
        Objects(Entry("a", "../x", "1")),
        Objects(Entry("a", std::string(kMd5A) + "0", "1")),
        Objects(Entry("a", "5d41402abc4b2a76b9719d911017c59g", "1")),
        Objects(Entry("a", kMd5A, "1", "\"http://127.0.0.1/blob\"")),
        Objects(Entry("a", kMd5A, "1", "\"file:///etc/passwd\"")),
        Objects(Entry("a", kMd5A, "1", "7")),
        // A start-up name is dropped only where the entry is otherwise sound.
        Objects(Entry("menu.lua", kMd5A, "1", "\"http://127.0.0.1/blob\"")),
    };
    for (const std::string& text : cases) {
        Manifest manifest;
        EXPECT_FALSE(Read(manifest, text)) << text;
    }
    // The element the text ended in is not added; the complete ones before it stay (invalid all the same).
    Manifest manifest;
    EXPECT_FALSE(Read(manifest, "{\"objects\":[" + Entry("a", kMd5A, "1") + ",{\"name\":\"b\""));
    ASSERT_EQ(manifest.mObjects.size(), 1u);
    EXPECT_EQ(std::string(manifest.mObjects.front()->mName.c_str()), "a");
    // 64 levels are still fine.
    EXPECT_TRUE(Read(manifest, std::string(64, '[') + std::string(64, ']')));
}

// Scripts, descriptors and project files come from the game's own sets alone: such an entry is dropped and
// the file system's data kept, whether it comes before or after the data.
TEST(SyncFsManifest, EntriesWithStartUpNamesAreDroppedAndTheDataKept) {
    for (const std::string& name : {std::string("menu.lua"), std::string("MENU.LUA"), std::string("_resdesc_dlc.lua"),
                                    std::string("_resdesc_dlc"), std::string("_research.txt"), std::string("project.prop"),
                                    std::string("project_general.prop"), std::string("game_prefs.prop"),
                                    std::string("tool.prop"), std::string("_boot.lua"),
                                    testsupport::SymbolTwin("dlc", ".dat", "_boot.lua")}) {  // found where it is
        for (bool first : {true, false}) {
            const std::string startup = Entry(name, kMd5B, "7"), data = Entry("data.bin", kMd5A, "5");
            Manifest manifest;
            ASSERT_TRUE(Read(manifest, Objects(first ? startup + "," + data : data + "," + startup))) << name;
            ASSERT_EQ(manifest.mObjects.size(), 1u) << name;
            EXPECT_EQ(manifest.mObjects.front()->mName, String("data.bin")) << name;
            EXPECT_EQ(manifest.mTotalBytes, 5u) << name;
            EXPECT_FALSE(manifest.HasObject(String(kMd5B))) << name;
        }
    }
}

TEST(SyncFsManifest, EntriesWithOneMd5FormOneChainWithTheLaterFirst) {
    Manifest manifest;
    ASSERT_TRUE(Read(manifest, Objects(Entry("one", kMd5A, "5") + "," + Entry("two", kMd5A, "5") + "," +
                                       Entry("up", "5D41402ABC4B2A76B9719D911017C592", "5"))));
    ASSERT_EQ(manifest.mObjects.size(), 3u);
    EXPECT_EQ(manifest.mTotalBytes, 15u);
    const FileInfo* chain = manifest.FindObjects(kMd5A);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(std::string(chain->mName.c_str()), "up");  // the upper-case MD5 is the same, and the latest
    EXPECT_EQ(FileInfo::FindFile(String("one"), chain)->mName, String("one"));
    EXPECT_EQ(FileInfo::FindFile(String("two"), chain)->mName, String("two"));
    EXPECT_EQ(FileInfo::FindFile(String("One"), chain), nullptr);
    EXPECT_EQ(FileInfo::FindFile(String("one"), nullptr), nullptr);
    // An upper-case MD5 is the same digest: kept in lower case, as hashes are computed, it joins the chain.
    EXPECT_EQ(FileInfo::FindFile(String("up"), chain)->mName, String("up"));
    EXPECT_TRUE(manifest.HasObject(String(kMd5A)));
    EXPECT_FALSE(manifest.HasObject(String(kMd5B)));
}

TEST(SyncFsManifest, EqualityGoesByValidityAndTheEntriesInOrder) {
    Manifest a, b, c, d, bad1, bad2;
    const std::string first = Entry("a", kMd5A, "1");
    const std::string second = Entry("b", kMd5B, "2");
    ASSERT_TRUE(Read(a, Objects(first + "," + second)));
    ASSERT_TRUE(Read(b, "{\"fsk\":\"other\",\"objects\":[" + first + "," + second + "]}"));
    ASSERT_TRUE(Read(c, Objects(second + "," + first)));
    ASSERT_TRUE(Read(d, Objects(first + "," + Entry("b", kMd5B, "3"))));
    EXPECT_FALSE(Read(bad1, "{\"objects\":[" + first + ",{"));
    EXPECT_FALSE(Read(bad2, "{\"objects\":[" + second));
    EXPECT_TRUE(a == b);  // only "fsk" differs
    EXPECT_TRUE(a != c);  // another order
    EXPECT_TRUE(a != d);  // another length
    EXPECT_TRUE(bad1 == bad2);
    EXPECT_TRUE(a != bad1);
    Manifest empty;
    EXPECT_TRUE(empty == bad1);  // a new manifest is invalid too
}

TEST(SyncFsManifest, AssignmentCopiesEntriesTotalAndChains) {
    Manifest source;
    ASSERT_TRUE(Read(source, Objects(Entry("A", kMd5A, "10") + "," + Entry("B", kMd5B, "20") + "," +
                                     Entry("C", kMd5A, "10"))));
    source.mETag = "v1";
    Manifest copy;
    ASSERT_TRUE(Read(copy, Objects(Entry("old", kMd5B, "99"))));
    copy = source;
    const auto& same = copy;
    copy = same;  // assignment to itself
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.mTotalBytes, 40u);
    EXPECT_EQ(copy.mETag, String("v1"));
    EXPECT_EQ(copy.mFsk, String("k1"));
    ASSERT_EQ(copy.mObjects.size(), 3u);
    EXPECT_EQ(copy.mObjects.front()->mName, String("A"));
    EXPECT_NE(copy.mObjects.front(), source.mObjects.front());
    EXPECT_EQ(copy.FindObjects(String(kMd5A))->mName, String("C"));
    EXPECT_EQ(copy.FindObjects(String(kMd5A))->mpNext->mName, String("A"));
    // Reset keeps "fsk" and the ETag.
    copy.Reset();
    EXPECT_FALSE(copy.mbValid);
    EXPECT_EQ(copy.mTotalBytes, 0u);
    EXPECT_TRUE(copy.mObjects.empty() && copy.mObjectsByMd5.empty());
    EXPECT_EQ(copy.mETag, String("v1"));
}

}  // namespace
