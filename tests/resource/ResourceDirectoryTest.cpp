#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/StringPrinting.h"
#include "../support/OpenDescriptorCount.h"
#include "FileSizeLimit.h"
#include "TestLocations.h"
#include "platform/posix/DescriptorLimit.h"
#include "resource/DataStreamDeferred.h"
#include "resource/ResourceConcreteLocation_Lazy.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamFactory.h"

namespace {

// A fresh temporary folder per test, under a known file-creation mask.
class DirectoryTest : public FolderLocationTest {
protected:
    void SetUp() override {
        FolderLocationTest::SetUp();
        mSavedMask = umask(022);
    }
    void TearDown() override {
        FolderLocationTest::TearDown();
        umask(mSavedMask);
    }

    void WriteFile(const std::string& relative, const std::string& text) const {
        FILE* file = std::fopen(Path(relative).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    std::string ReadFile(const std::string& path) const {
        std::string text;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return "<missing>";
        int c;
        while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
    bool Exists(const std::string& path) const {
        struct stat status;
        return lstat(path.c_str(), &status) == 0;
    }
    Ptr<ResourceDirectory> Folder(const std::string& relative = "", bool create = false) {
        return ResourceDirectory::Create(String(Path(relative).c_str()), create);
    }
    // A directory location called `name` over the folder at `relative`, deleted with the test's locations.
    Ptr<ResourceConcreteLocation> FolderLocation(const char* name, const std::string& relative) {
        Ptr<ResourceConcreteLocation> location =
            ResourceLocationFactory::CreateDirectory(Symbol(name), String(Path(relative).c_str()), false);
        mMade.push_back(location.get());
        return location;
    }
    static std::string ReadAll(const Ptr<DataStream>& stream) {
        char buffer[256] = {};
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = sizeof buffer;
        if (!stream || !stream->Read(op)) return "<failed>";
        return std::string(buffer, op.mProcessedBytes);
    }
    static bool WriteAll(const Ptr<DataStream>& stream, const std::string& text, uint64_t position = 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(text.data());
        op.mSize = static_cast<uint32_t>(text.size());
        op.mPosition = position;
        return stream && stream->Write(op) && op.mProcessedBytes == text.size();
    }

    mode_t mSavedMask = 022;
};

}  // namespace

TEST_F(DirectoryTest, MakesMissingFoldersOnlyWhenAsked) {
    EXPECT_EQ(Folder("a/b/c"), nullptr);
    Ptr<ResourceDirectory> folder = Folder("a/b/c", true);
    ASSERT_NE(folder, nullptr);
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        struct stat status;
        ASSERT_EQ(stat(Path(made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 0777, 0755u) << made;
    }
    Set<String> names;
    EXPECT_TRUE(folder->GetResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(folder->DeleteAllResources());
}

TEST_F(DirectoryTest, UserDataFoldersAndFilesArePrivate) {
    Ptr<ResourceDirectory> folder =
        ResourceDirectory::Create(String(Path("user/save").c_str()), true, eResourceFolder_UserData);
    ASSERT_NE(folder, nullptr);
    struct stat status;
    ASSERT_EQ(stat(Path("user").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(Path("user/save").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_NE(folder->CreateResource("slot.save", eResourceAccess_Write), nullptr);
    ASSERT_EQ(stat(Path("user/save/slot.save").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DirectoryTest, OneObjectPerFolder) {
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(ResourceDirectory::Create(String((mRoot + "//").c_str()), false), folder);
    EXPECT_EQ(ResourceDirectory::FindDirectory(folder->GetAddress()), folder);
    EXPECT_EQ(folder->GetAddress(), ResourceAddress(String((mRoot + "/").c_str())));
    EXPECT_TRUE(folder->GetPath().EndsWith("/"));
    // A relative path names the same folder as its absolute form.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/tmp"), 0);
    Ptr<ResourceDirectory> relative = ResourceDirectory::Create(String(mRoot.substr(5).c_str()), false);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative, folder);
}

TEST_F(DirectoryTest, ListsFilesAndSubFoldersByMask) {
    WriteFile("x.prop", "x");
    WriteFile("y.lua", "y");
    WriteFile(".hidden.prop", "h");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("sub/deeper").c_str(), 0755), 0);
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);

    Set<String> names;
    StringMask props("*.prop");
    EXPECT_TRUE(folder->GetResourceNames(names, &props));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count(String(".hidden.prop")), 1u);
    EXPECT_TRUE(folder->HasResource(Symbol("X.PROP"), nullptr));
    EXPECT_EQ(folder->GetResourceName(Symbol("X.PROP")), String("x.prop"));

    Set<String> subs;
    EXPECT_TRUE(folder->GetSubDirectories(subs, nullptr));
    EXPECT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs.count(String((mRoot + "/sub").c_str())), 1u);
    Set<String> all;
    EXPECT_TRUE(folder->GetAllSubDirectories(all, nullptr));
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.count(String((mRoot + "/sub/deeper/").c_str())), 1u);
}

TEST_F(DirectoryTest, CreateOpenReadAndDelete) {
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->OpenResource(Symbol("a.txt"), eResourceAccess_Read, eResourceOpen_Existing), nullptr);
    ASSERT_TRUE(WriteAll(folder->CreateResource("a.txt", eResourceAccess_Write), "hello"));
    EXPECT_TRUE(folder->HasResource(Symbol("a.txt"), nullptr));
    EXPECT_EQ(ReadAll(folder->OpenResource(Symbol("a.txt"), eResourceAccess_Read, eResourceOpen_Existing)), "hello");
    EXPECT_EQ(folder->OpenResource(Symbol("a.txt"), eResourceAccess_None, eResourceOpen_Existing), nullptr);
    ResourceInfo info;
    EXPECT_TRUE(folder->GetResourceInfo(Symbol("a.txt"), info));
    EXPECT_EQ(info.mSize, 5u);

    // Open type 1 and a second creation empty the file; open type 0 keeps it.
    EXPECT_NE(folder->OpenResource(Symbol("a.txt"), eResourceAccess_Write, eResourceOpen_Existing), nullptr);
    EXPECT_EQ(ReadFile(Path("a.txt")), "hello");
    EXPECT_NE(folder->CreateResource("a.txt", eResourceAccess_Write), nullptr);
    EXPECT_EQ(ReadFile(Path("a.txt")), "");

    EXPECT_TRUE(folder->DeleteResource(Symbol("a.txt")));
    EXPECT_FALSE(folder->HasResource(Symbol("a.txt"), nullptr));
    EXPECT_FALSE(Exists(Path("a.txt")));
    EXPECT_FALSE(folder->DeleteResource(Symbol("a.txt")));
    EXPECT_FALSE(folder->RenameResource(Symbol("a.txt"), "b.txt"));
}

// Names are looked up without regard to case, but a file keeps its case on disk: creating a name that
// differs from a listed one only in case writes the listed file.
TEST_F(DirectoryTest, CreatingKeepsTheListedCase) {
    WriteFile("Save.txt", "old");
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_TRUE(WriteAll(folder->CreateResource("save.txt", eResourceAccess_Write), "new"));
    EXPECT_EQ(ReadFile(Path("Save.txt")), "new");
    EXPECT_FALSE(Exists(Path("save.txt")));
    EXPECT_EQ(ReadAll(folder->OpenResource(Symbol("SAVE.TXT"), eResourceAccess_Read, eResourceOpen_Existing)), "new");
}

TEST_F(DirectoryTest, AccessIgnoresFilePermissions) {
    WriteFile("ro.prop", "r");
    ASSERT_EQ(chmod(Path("ro.prop").c_str(), 0444), 0);
    Ptr<ResourceDirectory> folder = Folder();
    EXPECT_EQ(folder->GetAccess(Symbol("ro.prop")), eResourceAccess_ReadWrite);
    EXPECT_TRUE(folder->SetAccess(Symbol("ro.prop"), eResourceAccess_Read));
    EXPECT_EQ(folder->GetAccess(Symbol("missing")), eResourceAccess_None);
    EXPECT_FALSE(folder->SetAccess(Symbol("missing"), eResourceAccess_Read));
    struct stat status;
    ASSERT_EQ(stat(Path("ro.prop").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);
}

// Names never reach outside the folder: separators, "..", NULs and links are refused, and a failed
// creation lists nothing.
TEST_F(DirectoryTest, RefusesNamesThatLeaveTheFolder) {
    ASSERT_EQ(mkdir(Path("inner").c_str(), 0755), 0);
    WriteFile("outside.txt", "keep");
    ASSERT_EQ(symlink(Path("outside.txt").c_str(), Path("inner/link.txt").c_str()), 0);
    Ptr<ResourceDirectory> folder = Folder("inner");
    ASSERT_NE(folder, nullptr);

    const String refused[] = {String("../escape.txt"), String("a/b.txt"), String("/tmp/abs.txt"), String(".."),
                              String("."), String(""), String("nul\0x", 5)};
    for (const String& name : refused) {
        SCOPED_TRACE(std::string(name.data(), name.size()));
        EXPECT_EQ(folder->CreateResource(name, eResourceAccess_Write), nullptr);
    }
    EXPECT_FALSE(Exists(Path("escape.txt")));
    EXPECT_FALSE(Exists(Path("inner/nul")));

    // A link is neither listed nor followed, so the file it points at is never emptied.
    EXPECT_FALSE(folder->HasResource(Symbol("link.txt"), nullptr));
    EXPECT_EQ(folder->CreateResource("link.txt", eResourceAccess_Write), nullptr);
    EXPECT_EQ(ReadFile(Path("outside.txt")), "keep");
    EXPECT_FALSE(folder->HasResource(Symbol("link.txt"), nullptr));

    // A name that cannot be opened as a file is not listed.
    ASSERT_EQ(mkdir(Path("inner/sub").c_str(), 0755), 0);
    EXPECT_EQ(folder->CreateResource("sub", eResourceAccess_Write), nullptr);
    EXPECT_FALSE(folder->HasResource(Symbol("sub"), nullptr));
}

// A full path longer than 1023 bytes is refused rather than cut to a different file.
TEST_F(DirectoryTest, RefusesFullPathsThatDoNotFit) {
    std::string deep;
    const std::string segment(200, 'd');
    for (int i = 0; i < 4; ++i) deep += (i ? "/" : "") + segment;
    Ptr<ResourceDirectory> folder = Folder(deep, true);
    ASSERT_NE(folder, nullptr);
    ASSERT_LT(folder->GetPath().size(), 1023u);
    const std::string name(1023 - folder->GetPath().size() + 1, 'n');
    EXPECT_EQ(folder->CreateResource(String(name.c_str()), eResourceAccess_Write), nullptr);
    EXPECT_FALSE(Exists(Path(deep + "/" + name)));
    EXPECT_NE(folder->CreateResource(String(name.substr(1).c_str()), eResourceAccess_Write), nullptr);
}

TEST_F(DirectoryTest, CopyResource) {
    WriteFile("src.txt", "source");
    WriteFile("other.txt", "other");
    Ptr<ResourceDirectory> folder = Folder();
    EXPECT_TRUE(folder->CopyResource(Symbol("src.txt"), "SRC.txt", false));
    EXPECT_FALSE(folder->CopyResource(Symbol("src.txt"), "other.txt", false));
    EXPECT_EQ(ReadFile(Path("other.txt")), "other");
    EXPECT_TRUE(folder->CopyResource(Symbol("src.txt"), "other.txt", true));
    EXPECT_EQ(ReadFile(Path("other.txt")), "source");
    EXPECT_TRUE(folder->CopyResource(Symbol("src.txt"), "new.txt", false));
    EXPECT_EQ(ReadFile(Path("new.txt")), "source");
    EXPECT_FALSE(folder->CopyResource(Symbol("missing.txt"), "x.txt", false));
}

TEST_F(DirectoryTest, DeferredStreams) {
    WriteFile("exists.txt", "abc");
    Ptr<ResourceDirectory> folder = Folder();
    EXPECT_EQ(folder->OpenResourceAtTime(eResourceOpenTime_FirstUse, Symbol("missing.txt"), eResourceAccess_Read),
              nullptr);
    Ptr<DataStream> existing =
        folder->OpenResourceAtTime(eResourceOpenTime_FirstUse, Symbol("exists.txt"), eResourceAccess_Read);
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(existing->GetSize(), 3u);
    EXPECT_EQ(ReadAll(existing), "abc");
    EXPECT_EQ(existing->GetResourceAddress(), ResourceAddress(String(Path("exists.txt").c_str())));

    Ptr<DataStream> later = folder->CreateResourceAtTime(eResourceOpenTime_FirstUse, "later.txt", eResourceAccess_Write);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(Exists(Path("later.txt")));
    EXPECT_TRUE(WriteAll(later, "0123456789"));
    EXPECT_EQ(ReadFile(Path("later.txt")), "0123456789");
    EXPECT_EQ(later->GetSize(), 10u);
    // Later writes open the file again (never create it again) and the size never shrinks.
    EXPECT_TRUE(WriteAll(later, "ab", 2));
    EXPECT_EQ(later->GetSize(), 10u);
    EXPECT_EQ(ReadFile(Path("later.txt")), "01ab456789");
}

TEST_F(DirectoryTest, DirectoryLocations) {
    WriteFile("a.prop", "a");
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<DirTest>/"), String(mRoot.c_str()), false);
    ASSERT_NE(location, nullptr);
    mMade.push_back(location.get());
    EXPECT_EQ(ResourceLocationFactory::CreateDirectory(Symbol("<DirTest>/"), String("/elsewhere"), false), location);
    EXPECT_EQ(ResourceLocationFactory::CreateDirectory(Symbol("<NoFolder>/"), String(Path("none").c_str()), false),
              nullptr);

    Set<Symbol> symbols;
    EXPECT_TRUE(location->GetResources(symbols, nullptr));
    EXPECT_EQ(symbols.count(Symbol("a.prop")), 1u);
    EXPECT_FALSE(location->Lock(Symbol("missing")));
    EXPECT_TRUE(location->Lock(Symbol("a.prop")));
    EXPECT_FALSE(location->Unlock(Symbol("a.prop")));
    EXPECT_EQ(ReadAll(location->Open(Symbol("a.prop"), eResourceAccess_Read, eResourceOpen_Existing)), "a");
    EXPECT_NE(location->Create("b.prop", eResourceAccess_Write), nullptr);
    EXPECT_TRUE(location->HasResource(Symbol("b.prop")));

    // A second location over the same folder object has the same address and is found first.
    auto* second = static_cast<ResourceConcreteLocation_Directory*>(location.get())->GetDirectory().get();
    Ptr<ResourceConcreteLocation> twin = ResourceLocationFactory::CreateDirectory(Symbol("<DirTwin>/"), Ptr<ResourceDirectory>(second));
    mMade.push_back(twin.get());
    EXPECT_EQ(ResourceConcreteLocation::FindLocationByResourceAddress(location->GetResourceAddress()), twin);

    // A bare name resolves into the folder through the master location.
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("Test"), 0, location);
    EXPECT_EQ(ResourceAddress("a.prop").CreateResolvedAddress(), ResourceAddress(String(Path("a.prop").c_str())));
}

TEST_F(DirectoryTest, CopyAllResources) {
    ASSERT_EQ(mkdir(Path("from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("to").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("empty").c_str(), 0755), 0);
    WriteFile("from/one.txt", "1");
    WriteFile("from/two.txt", "22");
    WriteFile("from/blank.txt", "");
    WriteFile("to/two.txt", "old");
    WriteFile("to/stale.txt", "stale");
    Ptr<ResourceConcreteLocation> from = FolderLocation("<CopyFrom>/", "from");
    Ptr<ResourceConcreteLocation> to = FolderLocation("<CopyTo>/", "to");
    EXPECT_EQ(ResourceLocationUtil::CopyAllResources(to, from, true), 3);
    EXPECT_EQ(ReadFile(Path("to/one.txt")), "1");
    EXPECT_EQ(ReadFile(Path("to/two.txt")), "22");
    EXPECT_EQ(ReadFile(Path("to/blank.txt")), "");
    EXPECT_FALSE(Exists(Path("to/stale.txt")));

    Ptr<ResourceConcreteLocation> empty = FolderLocation("<CopyEmpty>/", "empty");
    EXPECT_EQ(ResourceLocationUtil::CopyAllResources(to, empty, false), 0);
    EXPECT_TRUE(Exists(Path("to/one.txt")));
    EXPECT_EQ(ResourceLocationUtil::CopyAllResources(to, empty, true), 0);
    Set<String> left;
    to->GetResourceNames(left, nullptr);
    EXPECT_TRUE(left.empty());
}

// A copy counts only when every byte arrived; an empty file is copied as empty, and a copy the file-size
// limit cuts short leaves the destination's own file as it was, even when others are removed.
TEST_F(DirectoryTest, CopiesCountOnlyWhenCompleteAndNeverDamageTheDestination) {
    ASSERT_EQ(mkdir(Path("from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("to").c_str(), 0755), 0);
    const std::string big(300, 'b');
    struct Case {
        const char* mName;
        std::string mSource;       // empty: an empty file
        const char* mDestination;  // the destination's file before the copy, or null for none
        std::string mAfter;        // the destination's file after the copy
    };
    const Case cases[] = {
        {"empty.txt", "", "was here", ""},
        {"normal.txt", "abc", "old", "abc"},
        {"short.txt", big, "old short", "old short"},  // cut short by the limit
    };
    for (const Case& c : cases) {
        WriteFile(std::string("from/") + c.mName, c.mSource);
        if (c.mDestination != nullptr) WriteFile(std::string("to/") + c.mName, c.mDestination);
    }
    WriteFile("to/stale.txt", "stale");
    Ptr<ResourceConcreteLocation> from = FolderLocation("<CopyAllFrom>/", "from");
    Ptr<ResourceConcreteLocation> to = FolderLocation("<CopyAllTo>/", "to");
    int copied = -1;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        copied = ResourceLocationUtil::CopyAllResources(to, from, true);
    }
    EXPECT_EQ(copied, 2);
    for (const Case& c : cases) EXPECT_EQ(ReadFile(Path(std::string("to/") + c.mName)), c.mAfter) << c.mName;
    EXPECT_EQ(FolderEntries(Path("to")), (std::set<std::string>{"empty.txt", "normal.txt", "short.txt"}));

    // The same check when one resource is copied within a folder.
    Ptr<ResourceDirectory> folder = Folder("from");
    ASSERT_TRUE(WriteAll(folder->CreateResource("copy.txt", eResourceAccess_Write), "before"));
    bool cut = true;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        cut = folder->CopyResource(Symbol("short.txt"), "copy.txt", true);
    }
    EXPECT_FALSE(cut);
    EXPECT_EQ(ReadFile(Path("from/copy.txt")), "before");
    EXPECT_TRUE(folder->CopyResource(Symbol("empty.txt"), "copy.txt", true));
    EXPECT_EQ(ReadFile(Path("from/copy.txt")), "");
    EXPECT_TRUE(folder->CopyResource(Symbol("empty.txt"), "fresh.txt", false));
    EXPECT_EQ(ReadFile(Path("from/fresh.txt")), "");
    EXPECT_TRUE(folder->HasResource(Symbol("fresh.txt"), nullptr));
}

// Creating through a lazy location creates in its target.
TEST_F(DirectoryTest, LazyLocationCreatesInItsTarget) {
    auto* lazy = Make<ResourceConcreteLocation_Lazy>(Symbol("<LazyDir>/"));
    EXPECT_EQ(lazy->Create("x.txt", eResourceAccess_Write), nullptr);
    EXPECT_EQ(lazy->Open(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing), nullptr);
    Ptr<ResourceConcreteLocation> target =
        ResourceLocationFactory::CreateDirectory(Symbol("<LazyTarget>/"), String(mRoot.c_str()), false);
    mMade.push_back(target.get());
    lazy->SetLocation(target);
    EXPECT_TRUE(WriteAll(lazy->Create("x.txt", eResourceAccess_Write), "lazy"));
    EXPECT_TRUE(target->HasResource(Symbol("x.txt")));
    EXPECT_EQ(ReadAll(lazy->Open(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing)), "lazy");
}

// Several threads create, list, look up and delete files of one folder object, and ask for the folder's
// object at once: the listing stays consistent and every thread gets the one object.
TEST_F(DirectoryTest, OneFolderUsedFromSeveralThreads) {
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (ResourceDirectory::Create(String(mRoot.c_str()), false) != folder) ++failures;
                char text[32];
                std::snprintf(text, sizeof text, "t%d-%d.txt", t, i % 5);
                const String name(text);
                if (!folder->CreateResource(name, eResourceAccess_Write)) ++failures;
                if (!folder->HasResource(Symbol(name), nullptr)) ++failures;
                Set<String> names;
                folder->GetResourceNames(names, nullptr);
                if (names.count(name) != 1) ++failures;
                if (i % 2 && !folder->DeleteResource(Symbol(name))) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace {

// Several threads replace files of one folder object at once, one file of their own and one they all
// share, while listing it: every replacement is whole (the shared file always holds one writer's complete
// text), each thread's own file ends with its last text, every name is listed and no temporary file stays.
TEST_F(DirectoryTest, ReplacementsFromSeveralThreads) {
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    auto Text = [](int thread, int round) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[t%d r%02d]", thread, round);
        std::string text;
        while (text.size() < 2000) text += stamp;
        return text;
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "own" + std::to_string(t) + ".txt";
            for (int i = 0; i < kRounds; ++i) {
                std::string text = Text(t, i);
                for (const std::string& name : {own, std::string("shared.txt")}) {
                    Ptr<DataStream> source =
                        DataStreamFactory::CreateMemoryStream(Symbol("replacement"), text.data(), text.size());
                    if (!folder->ReplaceResource(String(name.c_str()), *source, text.size())) ++failures;
                }
                Set<String> names;
                folder->GetResourceNames(names, nullptr);
                if (names.count(String(own.c_str())) != 1 || !folder->HasResource(Symbol("shared.txt"), nullptr))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::string> expected{"shared.txt"};
    for (int t = 0; t < kThreads; ++t) {
        const std::string own = "own" + std::to_string(t) + ".txt";
        expected.insert(own);
        EXPECT_EQ(ReadFile(Path(own)), Text(t, kRounds - 1)) << own;
    }
    EXPECT_EQ(FolderEntries(mRoot), expected);
    const std::string shared = ReadFile(Path("shared.txt"));
    bool whole = false;
    for (int t = 0; t < kThreads && !whole; ++t)
        for (int i = 0; i < kRounds && !whole; ++i) whole = shared == Text(t, i);
    EXPECT_TRUE(whole);
}

}  // namespace

// A game may have thousands of folders: none keeps a descriptor between uses, and each still reads,
// writes and lists its files.
TEST_F(DirectoryTest, FoldersHoldNoDescriptorWhileIdle) {
    constexpr int kFolders = 300;
    for (int i = 0; i < kFolders; ++i) {
        ASSERT_EQ(mkdir(Path("f" + std::to_string(i)).c_str(), 0755), 0);
        WriteFile("f" + std::to_string(i) + "/x.txt", "x" + std::to_string(i));
    }
    const size_t before = OpenDescriptorCount();
    std::vector<Ptr<ResourceDirectory>> folders;
    for (int i = 0; i < kFolders; ++i) folders.push_back(Folder("f" + std::to_string(i)));
    EXPECT_EQ(OpenDescriptorCount(), before);
    for (int i = 0; i < kFolders; i += 37) {
        ASSERT_NE(folders[i], nullptr);
        EXPECT_EQ(
            ReadAll(folders[i]->OpenResource(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing)),
            "x" + std::to_string(i));
        EXPECT_TRUE(WriteAll(folders[i]->CreateResource("y.txt", eResourceAccess_Write), "y"));
        ResourceInfo info;
        EXPECT_TRUE(folders[i]->GetResourceInfo(Symbol("y.txt"), info));
        EXPECT_TRUE(folders[i]->DeleteResource(Symbol("y.txt")));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// A held folder is opened once for all its files until the last of its nested holds ends; a hold keeps
// the folder the object stands for, never one put under its path meanwhile.
TEST_F(DirectoryTest, AHeldFolderIsOpenedOnceAndKeepsTheListedFolder) {
    ASSERT_EQ(mkdir(Path("a").c_str(), 0755), 0);
    WriteFile("a/x.txt", "first");
    Ptr<ResourceDirectory> folder = Folder("a");
    ASSERT_NE(folder, nullptr);
    const size_t before = OpenDescriptorCount();
    folder->HoldFolder();
    folder->HoldFolder();
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    ASSERT_EQ(rename(Path("a").c_str(), Path("moved").c_str()), 0);
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    WriteFile("other/x.txt", "second");
    ASSERT_EQ(symlink(Path("other").c_str(), Path("a").c_str()), 0);
    EXPECT_EQ(ReadAll(folder->OpenResource(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing)), "first");
    EXPECT_TRUE(WriteAll(folder->CreateResource("new.txt", eResourceAccess_Write), "n"));
    folder->ReleaseFolder();
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(ReadFile(Path("moved/new.txt")), "n");
    folder->ReleaseFolder();
    folder->ReleaseFolder();  // one too many changes nothing
    EXPECT_EQ(OpenDescriptorCount(), before);
    // Held again, the path leads to another folder: nothing is reached.
    folder->HoldFolder();
    EXPECT_EQ(folder->OpenResource(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing), nullptr);
    folder->ReleaseFolder();
    EXPECT_FALSE(Exists(Path("other/new.txt")));
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// The hold of an address's location: a folder location's folder while it lasts, moved to the next folder
// reached, nothing for a location that is not a folder.
TEST_F(DirectoryTest, AFolderHoldFollowsTheLocationsItReaches) {
    for (const char* name : {"p", "q"}) {
        ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0);
        WriteFile(std::string(name) + "/x.txt", name);
    }
    Ptr<ResourceConcreteLocation> p = FolderLocation("<HoldP>/", "p");
    Ptr<ResourceConcreteLocation> q = FolderLocation("<HoldQ>/", "q");
    ASSERT_TRUE(p && q);
    auto* memory = Make<MemoryLocation>("holdmem", std::vector<const char*>{"x.txt"});
    const size_t before = OpenDescriptorCount();
    {
        ResourceFolderHold hold;
        hold.Reach(p->GetResourceAddress().CreateChildAddress(Symbol("x.txt")));
        hold.Reach(p->GetResourceAddress().CreateChildAddress(Symbol("y.txt")));
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
        hold.Reach(q->GetResourceAddress().CreateChildAddress(Symbol("x.txt")));
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
        EXPECT_EQ(ReadAll(q->Open(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing)), "q");
        hold.Reach(memory->GetResourceAddress().CreateChildAddress(Symbol("x.txt")));
        EXPECT_EQ(OpenDescriptorCount(), before);
        hold.Reach(q->GetResourceAddress().CreateChildAddress(Symbol("x.txt")));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// Holds begun and ended on several threads while others open files of the folder: every read is whole and
// no descriptor stays open afterwards.
TEST_F(DirectoryTest, FolderHoldsFromSeveralThreads) {
    WriteFile("x.txt", "held");
    Ptr<ResourceDirectory> folder = Folder();
    ASSERT_NE(folder, nullptr);
    const size_t before = OpenDescriptorCount();
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const bool hold = (t + i) % 3 != 0;
                if (hold) folder->HoldFolder();
                if (ReadAll(folder->OpenResource(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing)) !=
                    "held")
                    ++failures;
                if (hold) folder->ReleaseFolder();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// The object stands for the folder it was made over: another folder put under the same path later (a
// rename, a link) is neither read, written nor emptied through it.
TEST_F(DirectoryTest, AFolderPutInPlaceOfTheListedOneIsNotReached) {
    ASSERT_EQ(mkdir(Path("a").c_str(), 0755), 0);
    WriteFile("a/x.txt", "first");
    Ptr<ResourceDirectory> folder = Folder("a");
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(rename(Path("a").c_str(), Path("moved").c_str()), 0);
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    WriteFile("other/x.txt", "second");
    ASSERT_EQ(symlink(Path("other").c_str(), Path("a").c_str()), 0);
    EXPECT_EQ(folder->OpenResource(Symbol("x.txt"), eResourceAccess_Read, eResourceOpen_Existing), nullptr);
    EXPECT_EQ(folder->CreateResource("new.txt", eResourceAccess_Write), nullptr);
    EXPECT_FALSE(folder->DeleteResource(Symbol("x.txt")));
    ResourceInfo info;
    EXPECT_FALSE(folder->GetResourceInfo(Symbol("x.txt"), info));
    EXPECT_EQ(ReadFile(Path("other/x.txt")), "second");
    EXPECT_FALSE(Exists(Path("other/new.txt")));
}

// Another game's folder, as the maker's shared space shows it: its files, but never its credential store
// or preferences, in any letter case, by any of the folder's functions.
TEST_F(DirectoryTest, AnotherGamesCredentialsAndPreferencesStayHidden) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    const std::vector<std::string> hidden = {"vhcd.prop", "VHCD.PROP.bad", "Prefs.prop"};
    for (const std::string& name : hidden) WriteFile("other/" + name, "secret-" + name);
    WriteFile("other/episode1.save", "shared");
    Ptr<ResourceDirectory> folder =
        ResourceDirectory::Create(String(Path("other").c_str()), false, eResourceFolder_OtherGame);
    ASSERT_NE(folder, nullptr);
    Set<String> names;
    ASSERT_TRUE(folder->GetResourceNames(names, nullptr));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(*names.begin(), "episode1.save");
    for (const std::string& name : hidden) {
        const String text(name.c_str());
        EXPECT_FALSE(folder->HasResource(Symbol(text), nullptr)) << name;
        EXPECT_EQ(folder->OpenResource(Symbol(text), eResourceAccess_Read, eResourceOpen_Existing), nullptr)
            << name;
        EXPECT_EQ(folder->CreateResource(text, eResourceAccess_Write), nullptr) << name;
        String temp;
        EXPECT_EQ(folder->CreateReplacement(text, temp), nullptr) << name;
        EXPECT_FALSE(folder->CopyResource(Symbol("episode1.save"), text, true)) << name;
        EXPECT_FALSE(folder->DeleteResource(Symbol(text))) << name;
        EXPECT_EQ(ReadFile(Path("other/" + name)), "secret-" + name);
    }
    EXPECT_EQ(
        ReadAll(folder->OpenResource(Symbol("episode1.save"), eResourceAccess_Read, eResourceOpen_Existing)),
        "shared");
}

// A folder path the system could not open whole makes no folder at all, not the part that would fit.
TEST_F(DirectoryTest, PathsPastTheSystemLimitsMakeNothing) {
    std::string deep;
    while (mRoot.size() + deep.size() < PATH_MAX) deep += "b/";
    const std::string longPart = "c/" + std::string(NAME_MAX + 1, 'n');
    for (const std::string& path : {deep, longPart}) {
        EXPECT_FALSE(ResourceDirectory::IsWithinSystemLimits(String(Path(path).c_str()))) << path.size();
        EXPECT_EQ(Folder(path, true), nullptr) << path.size();
        EXPECT_FALSE(Exists(Path(path.substr(0, 1)))) << path.size();
    }
    EXPECT_TRUE(
        ResourceDirectory::IsWithinSystemLimits(String(Path("c/" + std::string(NAME_MAX, 'n')).c_str())));
}

// Running out of descriptors is recorded (the shell then ends with a non-zero status) rather than taken
// for a missing folder.
TEST_F(DirectoryTest, RunningOutOfDescriptorsIsRecorded) {
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    DescriptorLimit::Forget();
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // The lowest free descriptor becomes the limit: every one below it is in use.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const Ptr<ResourceDirectory> folder = Folder("d");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(folder, nullptr);
    EXPECT_TRUE(DescriptorLimit::Reached());
    DescriptorLimit::Forget();
    EXPECT_NE(Folder("d"), nullptr);
}
