#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../foundation/StringPrinting.h"
#include "resource/address/ResourceAddress.h"

namespace {

using Chain = std::vector<std::pair<int, const char*>>;

// The interned parent for a chain written from the nearest parent to the root.
const ResourceAddress* InternChain(const Chain& chain) {
    const ResourceAddress* parent = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ResourceAddress step(Symbol(it->second), it->first);
        step.mpParent = parent;
        parent = ResourceAddress::InsertParent(step);
    }
    return parent;
}

ResourceAddress Address(int kind, const char* name, const Chain& parents = {}) {
    ResourceAddress a(Symbol(name), kind);
    a.mpParent = InternChain(parents);
    return a;
}

struct ParseCase {
    const char* text;
    int defaultKind;
    int kind;
    const char* name;
    Chain parents;
};

const ParseCase kParseCases[] = {
    {"", 1, 0, "", {}},
    {"", 5, 0, "", {}},
    {"prefs.prop", 1, 1, "prefs.prop", {}},
    {"prefs.prop", 5, 5, "prefs.prop", {}},
    {"vhcache:prefs.prop", 1, 5, "prefs.prop", {}},
    {"vhcache:///prefs.prop", 1, 5, "prefs.prop", {}},
    {"vhcache:///", 1, 5, "", {}},
    {"memory:buffer", 1, 10, "buffer", {}},
    {"locator:a/b.txt", 1, 0, "", {}},
    {"locator:a?.txt", 1, 0, "", {}},
    {"<User>/prefs.prop", 1, 1, "<User>/prefs.prop", {}},
    {"/a//b/c.txt", 1, 2, "c.txt", {{2, "///a/b/"}}},
    {"//a/b/", 1, 2, "///a/b/", {}},
    {"/", 1, 2, "///", {}},
    {"\\a\\b\\c.txt", 1, 2, "c.txt", {{2, "///a/b/"}}},
    {"/a/b*.txt", 1, 0, "", {}},
    {"C:/x/y/z.txt", 1, 2, "z.txt", {{2, "///C:/x/y/"}}},
    {"C:/x//y/z.txt", 1, 0, "", {}},
    {"C:/x/", 1, 2, "///C:/x/", {}},
    {"//server/share:/x/y.txt", 1, 2, "y.txt", {{2, "//server/share:/x/"}}},
    {"file:a/b.txt", 1, 0, "", {}},
    {"file:////a/b.txt", 1, 2, "b.txt", {{2, "///a/"}}},
    {"file:C:/x/z.txt", 1, 2, "z.txt", {{2, "///C:/x/"}}},
    {"file:C:x", 1, 0, "", {}},
    {"http://host/x", 1, 3, "//host/x", {}},
    {"http:host/x", 1, 0, "", {}},
    {"logical:<User>/", 1, 4, "<User>/", {}},
    {"logical:<User>/prefs.prop", 1, 4, "prefs.prop", {{4, "<User>/"}}},
    {"logical:<Project>/Properties/a.prop", 1, 4, "a.prop", {{4, "<Project>/Properties/"}}},
    {"logical:User/prefs.prop", 1, 0, "", {}},
    {"logical:<User/prefs.prop", 1, 0, "", {}},
    {"vharch:/d/g.arc", 1, 6, "", {{2, "g.arc"}, {2, "///d/"}}},
    {"vharch:/d/g.arc!e.txt", 1, 6, "e.txt", {{6, ""}, {2, "g.arc"}, {2, "///d/"}}},
    {"vharch:/d/g.arc!!e.txt", 1, 6, "", {{6, ""}, {2, "g.arc"}, {2, "///d/"}}},
    {"vharch:http:x", 1, 0, "", {}},
    {"bundle:vharch:/d/g.arc!s.bundle!r.save", 1, 7, "r.save",
     {{7, ""}, {6, "s.bundle"}, {6, ""}, {2, "g.arc"}, {2, "///d/"}}},
    {"winexe:/x/game.exe", 1, 8, "/x/game.exe", {}},
    {"winexe:/x/game.exe!icon", 1, 8, "icon", {{8, "/x/game.exe"}}},
    {"a!b:c", 1, 1, "a", {}},
    {":foo", 1, 0, "", {}},
    {"foo:", 1, 0, "", {}},
    {"foo:bar", 1, 1, "foo:bar", {}},
    {"foo:bar", 0, 0, "", {}},
    {"Locator:x", 1, 1, "Locator:x", {}},
};

}  // namespace

TEST(ResourceAddressParse, GrammarTable) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        ResourceAddressString parsed(c.text, c.defaultKind);
        EXPECT_EQ(parsed.mKind, c.kind);
        EXPECT_EQ(parsed.mName, String(c.name));
        EXPECT_EQ(parsed.mpParent, InternChain(c.parents));
        EXPECT_EQ(ResourceAddress(c.text, c.defaultKind), Address(c.kind, c.name, c.parents));
    }
}

TEST(ResourceAddressParse, RemainderIsTheTextAfterTheConsumedPart) {
    ResourceAddressString a;
    EXPECT_EQ(a.Parse("/d/g.arc!e.txt!more", 1), String("e.txt!more"));
    EXPECT_EQ(a.Parse("vharch:/d/g.arc!e.txt!more", 1), String("more"));
    EXPECT_EQ(a.Parse("vharch:/d/g.arc!e.txt", 1), String());
}

TEST(ResourceAddressParse, CanonicalFolderPaths) {
    EXPECT_EQ(ResourceAddressString::FixUnixPath(""), String("///"));
    EXPECT_EQ(ResourceAddressString::FixUnixPath("//"), String("///"));
    EXPECT_EQ(ResourceAddressString::FixUnixPath("a//b"), String("///a/b"));
    EXPECT_EQ(ResourceAddressString::FixUnixPath("///a/b///"), String("///a/b/"));
}

TEST(ResourceAddressParse, AssignmentReplacesTheWholeValue) {
    ResourceAddressString a("/d/e.txt");
    a = String("vhcache:x");
    EXPECT_EQ(a, ResourceAddressString("vhcache:x"));
    ResourceAddress b("/d/e.txt");
    b = String("");
    EXPECT_EQ(b, ResourceAddress::EmptyResourceAddress);
}

TEST(ResourceAddress, NamesDifferingOnlyInCase) {
    EXPECT_EQ(ResourceAddress("Prefs.PROP"), ResourceAddress("prefs.prop"));
    ResourceAddressString upper("Prefs.PROP"), lower("prefs.prop");
    EXPECT_FALSE(upper == lower);
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
}

TEST(ResourceAddress, TextForm) {
    EXPECT_EQ(ResourceAddress("123456789")._AsStringImpl(), String("locator:7800480153909949255"));
    EXPECT_EQ(ResourceAddress()._AsStringImpl(), String());
    EXPECT_EQ(ResourceAddress(Symbol(), 5)._AsStringImpl(), String("vhcache:0"));
    // Files and logical resources join their folder's text directly, archive entries with "!".
    String root = ResourceAddress(Symbol("///d/"), 2)._AsStringImpl();
    String file = ResourceAddress("/d/g.arc")._AsStringImpl();
    EXPECT_EQ(file, root + Symbol("g.arc")._c_str_Impl());
    EXPECT_EQ(ResourceAddress("vharch:/d/g.arc!e.txt")._AsStringImpl(),
              file + "!0!" + Symbol("e.txt")._c_str_Impl());
    EXPECT_EQ(ResourceAddress("logical:<User>/a.prop")._AsStringImpl(),
              String("logical:") + Symbol("<User>/")._c_str_Impl() + Symbol("a.prop")._c_str_Impl());
}

TEST(ResourceAddress, CreateByKind) {
    EXPECT_EQ(ResourceAddress::Create("a/b.txt", 2, false), ResourceAddress());
    EXPECT_EQ(ResourceAddress::Create("/a/b.txt", 2, false), Address(2, "b.txt", {{2, "///a/"}}));
    EXPECT_EQ(ResourceAddress::Create("prefs.prop", 11, false), ResourceAddress());
    EXPECT_EQ(ResourceAddress::Create("prefs.prop", -1, false), ResourceAddress());
    EXPECT_EQ(ResourceAddress::Create("prefs.prop", 5, false), Address(5, "prefs.prop"));
    EXPECT_EQ(ResourceAddress::Create("prefs.prop", 0, false), Address(1, "prefs.prop"));
    EXPECT_EQ(ResourceAddress::Create("<User>/", 4, false), Address(4, "<User>/"));
    // The text must give the requested kind: a path after the cache scheme is not a name.
    EXPECT_EQ(ResourceAddress::Create("a/b", 5, false), ResourceAddress());
    // Resolving a name nothing holds gives the empty address.
    EXPECT_EQ(ResourceAddress::Create("no-such-resource.prop", 1, true), ResourceAddress());
}

TEST(ResourceAddress, EmptyAddress) {
    ResourceAddress empty;
    EXPECT_EQ(empty.GetResource(), Symbol());
    EXPECT_EQ(empty.CreateContainerAddress(6), ResourceAddress());
    EXPECT_EQ(empty.GetLocationAddress(), &ResourceAddress::EmptyResourceAddress);
    EXPECT_FALSE(empty.IsUsable());
}

TEST(ResourceAddress, Resolution) {
    // A bare name that no location holds resolves to the empty address, not to itself.
    EXPECT_EQ(ResourceAddress("nowhere.prop").CreateResolvedAddress(), ResourceAddress());
    EXPECT_EQ(ResourceAddress("logical:<Nowhere>/a.prop").CreateResolvedAddress(), ResourceAddress());
    EXPECT_FALSE(ResourceAddress("logical:<Nowhere>/a.prop").IsFullyResolved());

    ResourceAddress file("/d/e.txt");
    EXPECT_TRUE(file.IsFullyResolved());
    EXPECT_EQ(file.CreateResolvedAddress(), file);
    EXPECT_EQ(file.GetLocationAddress(), file.mpParent);
    EXPECT_EQ(*file.GetLocationAddress(), Address(2, "///d/"));

    // An archive entry's location is the archive's location address, a root its own.
    ResourceAddress entry("vharch:/d/g.arc!e.txt");
    EXPECT_EQ(entry.GetLocationAddress(), entry.mpParent);
    ResourceAddress root("/d/");
    EXPECT_EQ(root.GetLocationAddress(), ResourceAddress::InsertParent(root));
    EXPECT_EQ(ResourceAddress(Symbol("x"), 5).GetLocationAddress(), &ResourceAddress::EmptyResourceAddress);
}

TEST(ResourceAddress, ResourceNameAndRoots) {
    EXPECT_EQ(ResourceAddress("/d/").GetResource(), Symbol());
    EXPECT_EQ(ResourceAddress("/d/e.txt").GetResource(), Symbol("e.txt"));
    EXPECT_EQ(ResourceAddress(Symbol("slot"), 9).GetResource(), Symbol("slot"));
    EXPECT_EQ(ResourceAddressString("/d/").GetResource(), String());

    EXPECT_TRUE(ResourceAddress("/d/").IsParent());
    EXPECT_TRUE(ResourceAddress("vharch:/d/g.arc").IsParent());
    EXPECT_TRUE(ResourceAddress(Symbol("slot"), 9).IsParent());
    EXPECT_FALSE(ResourceAddress("/d/e.txt").IsParent());
    EXPECT_FALSE(ResourceAddress("logical:<User>/").IsParent());
}

TEST(ResourceAddress, ChildAndContainerAddresses) {
    const Symbol name("x.txt");
    EXPECT_EQ(ResourceAddress("/d/e.txt").CreateChildAddress(name), ResourceAddress());
    EXPECT_EQ(ResourceAddress("logical:<User>/").CreateChildAddress(name), ResourceAddress());
    EXPECT_EQ(ResourceAddress("http://host/x").CreateChildAddress(name), ResourceAddress());
    EXPECT_EQ(ResourceAddress("/d/").CreateChildAddress(name), Address(2, "x.txt", {{2, "///d/"}}));
    // Children of equal roots compare equal because the roots are interned once.
    EXPECT_EQ(ResourceAddress("/d/").CreateChildAddress(name), ResourceAddress("//d//").CreateChildAddress(name));
    EXPECT_EQ(ResourceAddress("/d/").CreateChildAddress(name), ResourceAddress("/d/x.txt"));

    ResourceAddressString child = ResourceAddress("/d/").CreateChildAddressString("X.txt");
    EXPECT_EQ(child.mName, String("X.txt"));
    EXPECT_EQ(ResourceAddress(child), ResourceAddress("/d/x.txt"));
    EXPECT_EQ(ResourceAddress("/d/e.txt").CreateChildAddressString("a"), ResourceAddressString());

    ResourceAddress archiveFile("/d/g.arc");
    EXPECT_EQ(archiveFile.CreateContainerAddress(6), ResourceAddress("vharch:/d/g.arc"));
    EXPECT_EQ(archiveFile.CreateContainerAddress(6).CreateChildAddress(Symbol("e.txt")),
              ResourceAddress("vharch:/d/g.arc!e.txt"));
}

TEST(ResourceAddress, InterningReturnsOneEntryPerAddress) {
    ResourceAddress a("/d/e.txt");
    const ResourceAddress* first = ResourceAddress::InsertParent(a);
    EXPECT_EQ(ResourceAddress::InsertParent(ResourceAddress("/D/E.TXT")), first);
    EXPECT_EQ(*first, a);
}

String StressPath(int n) {
    return String(("/stress/" + std::to_string(n) + "/f.txt").c_str());
}

// Interning from several threads at once gives every thread the same entries.
TEST(ResourceAddress, ConcurrentInterningAgrees) {
    constexpr int kThreads = 4;
    constexpr int kNames = 300;
    std::vector<std::vector<const ResourceAddress*>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kNames; ++i) {
                int n = (i * 7 + t * 13) % kNames;
                ResourceAddress file(StressPath(n));
                seen[t].push_back(file.mpParent);
                (void)file.GetLocationAddress();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kNames; ++i) {
            int n = (i * 7 + t * 13) % kNames;
            EXPECT_EQ(seen[t][i], ResourceAddress(StressPath(n)).mpParent);
            EXPECT_EQ(*seen[t][i], ResourceAddress(Symbol(("///stress/" + std::to_string(n) + "/").c_str()), 2));
        }
    }
}

TEST(ResourceAddress, NamesFromDataAreBareNames) {
    EXPECT_EQ(ResourceAddress::FromDataName("prefs.prop"), Address(1, "prefs.prop"));
    const char* refused[] = {"", "file:/etc/passwd", "logical:<User>/a", "../a", "a/b", "a\\b", "..", ".",
                             "vhcache:x", "a!b", "<User>"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ResourceAddress::FromDataName(text), ResourceAddress());
    }
    EXPECT_EQ(ResourceAddress::FromDataName(String("a\0b", 3)), ResourceAddress());
}

TEST(ResourceAddress, TokenizeSkipsEmptyPieces) {
    String pieces[4];
    EXPECT_EQ(tokenize(";a;;bc;", ";", pieces, 4), 2);
    EXPECT_EQ(pieces[0], String("a"));
    EXPECT_EQ(pieces[1], String("bc"));
    EXPECT_EQ(tokenize("a b,c d", " ,", pieces, 2), 4);
}

// Runs last in its process when run alone; the table is reopened afterwards for the tests that follow.
TEST(ResourceAddress, ShutdownClearsParentsAndKeepsEntries) {
    ResourceAddress entry("vharch:/shutdown/g.arc!e.txt");
    const ResourceAddress* container = entry.mpParent;
    const ResourceAddress* archiveFile = container->mpParent;
    ASSERT_NE(archiveFile, nullptr);
    ResourceAddress::Shutdown();
    EXPECT_EQ(container->mpParent, nullptr);
    EXPECT_EQ(archiveFile->mpParent, nullptr);
    EXPECT_EQ(container->mKind, 6);
    ResourceAddress::Initialize();
    ResourceAddress again("vharch:/shutdown/g.arc!e.txt");
    EXPECT_EQ(again.mpParent->mpParent->mpParent, ResourceAddress::InsertParent(ResourceAddress("/shutdown/")));
}
