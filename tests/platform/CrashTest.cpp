#include "platform/Crash.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// A fresh folder below the system's temporary folder, removed with its files afterwards.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vh-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mRoot += '/';
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + mRoot + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void Touch(const std::string& path, time_t seconds, long nanoseconds = 0) {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fclose(file);
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return names;
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
        return names;
    }

    static std::vector<std::string> ListingOrder(const std::string& folder) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
        return names;
    }

    std::string mRoot;
};

TEST_F(CrashTest, PruningKeepsTheThreeNewest) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    // Five dumps a second apart, written in mixed order.
    const int ages[] = {3, 1, 5, 2, 4};
    for (int age : ages) Touch(dumps + std::to_string(age) + ".dmp", 1700000000 - age);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{"1.dmp", "2.dmp", "3.dmp"}));
    // Three dumps: nothing to delete.
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps).size(), 3u);
}

TEST_F(CrashTest, EqualSecondsKeepListingOrderAndNanosecondsDoNotCount) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    for (int i = 0; i < 5; ++i) Touch(dumps + "d" + std::to_string(i) + ".dmp", 1700000000, 100000000L * i);
    const std::vector<std::string> order = ListingOrder(dumps);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{order[0], order[1], order[2]}));
}

TEST_F(CrashTest, OnlyDumpNamesArePruned) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    for (int i = 0; i < 4; ++i) Touch(dumps + std::to_string(i) + ".dmp", 1700000000 + i);
    Touch(dumps + "a.dmp.txt", 1600000000);
    Touch(dumps + "b.DMP", 1600000000);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{"1.dmp", "2.dmp", "3.dmp", "a.dmp.txt", "b.DMP"}));
}

TEST_F(CrashTest, PatternCharactersInTheUserFolderStayLiteral) {
    // As a pattern, "user*[" would also match the sibling folder "userX[", which must stay untouched.
    const std::string user = mRoot + "user*[/";
    const std::string sibling = mRoot + "userX[/";
    for (const std::string& folder : {user, sibling}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "Dumps/").c_str(), 0700), 0);
        for (int i = 0; i < 5; ++i) Touch(folder + "Dumps/" + std::to_string(i) + ".dmp", 1700000000 + i);
    }
    Crash::InitializeCrashHandlersIn(String(user.c_str()), true);
    EXPECT_EQ(Names(user + "Dumps/").size(), 3u);
    EXPECT_EQ(Names(sibling + "Dumps/").size(), 5u);
}

TEST_F(CrashTest, ADebuggerSkipsTheHandlerButThePruningAndTheFolderHappen) {
    const std::string user = mRoot + "a/b/";
    EXPECT_FALSE(Crash::InitializeCrashHandlersIn(String(user.c_str()), true));
    struct stat info{};
    ASSERT_EQ(stat((user + "Dumps").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(CrashTest, ACrashLeavesExactlyOneDump) {
    const std::string user = mRoot;
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    Touch(dumps + "old.dmp", 1700000000);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!Crash::InitializeCrashHandlersIn(String(user.c_str()), false)) _exit(3);
        raise(SIGSEGV);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::set<std::string> names = Names(dumps);
    names.erase("old.dmp");
    ASSERT_EQ(names.size(), 1u);
    const std::string path = dumps + *names.begin();
    EXPECT_EQ(path.substr(path.size() - 4), ".dmp");
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_NE(text.find("signal " + std::to_string(SIGSEGV) + "\n"), std::string::npos);
    EXPECT_NE(text.find("stack\n0x"), std::string::npos);
    EXPECT_NE(text.find("memory map\n"), std::string::npos);
}

}  // namespace
