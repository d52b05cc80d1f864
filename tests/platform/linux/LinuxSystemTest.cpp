#include "platform/linux/LinuxSystem.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

class SharedDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vh-shared-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        LinuxSystem::SetSharedDataFolder((mFolder + "/Vornholm Games").c_str());
    }
    void TearDown() override {
        LinuxSystem::SetSharedDataFolder("");
        EXPECT_EQ(std::system(("rm -rf '" + mFolder + "'").c_str()), 0);
    }
    std::string mFolder;
};

TEST_F(SharedDataTest, TextsRoundTrip) {
    struct Case {
        const char* key;
        const char* value;
    } const cases[] = {{"name", "Tamsin Vell"}, {"accent", "\xC3\xA9"}, {"quote", "a\"b\\c\nd"}, {"empty", ""}};
    for (const Case& c : cases) ASSERT_TRUE(Apple_GlobalData_Set("game", c.key, c.value)) << c.key;
    for (const Case& c : cases) {
        char out[1024] = "untouched";
        ASSERT_TRUE(Apple_GlobalData_Get("game", c.key, out)) << c.key;
        EXPECT_STREQ(out, c.value) << c.key;
    }
    struct stat st{};
    ASSERT_EQ(stat((mFolder + "/Vornholm Games/shared-data.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SharedDataTest, IntegerIsItsDecimalText) {
    ASSERT_TRUE(Apple_GlobalData_Set_Int("game", "score", -5));
    char out[1024] = {};
    ASSERT_TRUE(Apple_GlobalData_Get("game", "score", out));
    EXPECT_STREQ(out, "-5");
}

TEST_F(SharedDataTest, UnsetKeyLeavesOutputUntouched) {
    char out[1024] = "untouched";
    EXPECT_FALSE(Apple_GlobalData_Get("game", "missing", out));
    ASSERT_TRUE(Apple_GlobalData_Set("game", "other", "x"));
    EXPECT_FALSE(Apple_GlobalData_Get("game", "missing", out));
    EXPECT_FALSE(Apple_GlobalData_Get("other", "game", out));
    EXPECT_STREQ(out, "untouched");
}

TEST_F(SharedDataTest, DamagedFileIsNotOverwritten) {
    ASSERT_TRUE(Apple_GlobalData_Set("game", "a", "1"));
    const std::string path = mFolder + "/Vornholm Games/shared-data.json";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{\"game:a\": ", f);
    std::fclose(f);
    EXPECT_FALSE(Apple_GlobalData_Set("game", "b", "2"));
    FILE* g = std::fopen(path.c_str(), "r");
    ASSERT_NE(g, nullptr);
    char text[64] = {};
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, g), 0u);
    std::fclose(g);
    EXPECT_STREQ(text, "{\"game:a\": ");
}

// The one file every game of the maker rewrites on each change stays within its keys and bytes: new keys
// and growth past either limit are refused, changes within them still go through.
TEST_F(SharedDataTest, TheFileKeepsItsKeysAndSizeBounds) {
    const std::string path = mFolder + "/Vornholm Games/shared-data.json";
    ASSERT_EQ(mkdir((mFolder + "/Vornholm Games").c_str(), 0700), 0);
    std::map<std::string, std::string> full;
    for (size_t i = 0; i + 1 < LinuxSystem::kSharedKeysMax; ++i) full["many:" + std::to_string(i)] = "v";
    ASSERT_TRUE(LinuxSystem::ReplaceFile(path, LinuxSystem::WriteTextObject(full)));
    ASSERT_TRUE(LinuxSystem::GlobalDataSet("many", "last", "v"));
    EXPECT_FALSE(LinuxSystem::GlobalDataSet("many", "one-more", "v"));
    EXPECT_TRUE(LinuxSystem::GlobalDataSet("many", "7", "changed"));
    std::string value;
    EXPECT_TRUE(LinuxSystem::GlobalDataGet("many", "7", value));
    EXPECT_EQ(value, "changed");

    ASSERT_EQ(std::remove(path.c_str()), 0);
    const std::string big(LinuxSystem::kSharedValueMax, 'v');
    size_t stored = 0;
    while (LinuxSystem::GlobalDataSet("big", std::string(2000, 'k') + std::to_string(stored), big)) ++stored;
    struct stat status{};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_LE(static_cast<size_t>(status.st_size), LinuxSystem::kSharedFileMax);
    EXPECT_GT(static_cast<size_t>(status.st_size), LinuxSystem::kSharedFileMax - 4000);
    EXPECT_GT(stored, 50u);
    // A shorter value of a stored key fits still; the file on disk holds every stored key.
    EXPECT_TRUE(LinuxSystem::GlobalDataSet("big", std::string(2000, 'k') + "0", "short"));
    std::map<std::string, std::string> values;
    ASSERT_TRUE(LinuxSystem::ParseTextObject(LinuxSystem::ReadWholeFile(path), values));
    EXPECT_EQ(values.size(), stored);
}

// A change another program made to the file between two sets is kept, not overwritten from memory.
TEST_F(SharedDataTest, AChangeByAnotherProgramIsKept) {
    ASSERT_TRUE(LinuxSystem::GlobalDataSet("game", "a", "1"));
    const std::string path = mFolder + "/Vornholm Games/shared-data.json";
    ASSERT_TRUE(LinuxSystem::ReplaceFile(path, "{\"game:a\": \"1\", \"other:b\": \"2\"}"));
    ASSERT_TRUE(LinuxSystem::GlobalDataSet("game", "c", "3"));
    std::map<std::string, std::string> values;
    ASSERT_TRUE(LinuxSystem::ParseTextObject(LinuxSystem::ReadWholeFile(path), values));
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"game:a", "1"}, {"game:c", "3"}, {"other:b", "2"}}));
}

// Threads of one process share the remembered file: every value each of them stored is there after.
TEST_F(SharedDataTest, ThreadsWritingAtOnceKeepEveryValue) {
    constexpr int kThreads = 4, kWrites = 30;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failed] {
            for (int i = 0; i < kWrites; ++i)
                if (!LinuxSystem::GlobalDataSet("thread" + std::to_string(t), std::to_string(i),
                                                std::to_string(i * t)))
                    ++failed;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    std::map<std::string, std::string> values;
    ASSERT_TRUE(LinuxSystem::ParseTextObject(
        LinuxSystem::ReadWholeFile(mFolder + "/Vornholm Games/shared-data.json"), values));
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kWrites));
    EXPECT_EQ(values["thread3:29"], "87");
}

TEST_F(SharedDataTest, TwoProcessesWritingAtOnceKeepBoth) {
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                ok = Apple_GlobalData_Set_Int(p == 0 ? "first" : "second", std::to_string(i).c_str(), i) && ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* group : {"first", "second"}) {
        for (int i = 0; i < kWrites; ++i) {
            char out[1024] = {};
            ASSERT_TRUE(Apple_GlobalData_Get(group, std::to_string(i).c_str(), out)) << group << i;
            EXPECT_EQ(std::string(out), std::to_string(i));
        }
    }
}

int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Why a folder cannot be used, as the system says it, for each kind of path; it only looks, so nothing is made.
TEST(FolderReason, NamesTheSystemsReasonForThePartThatStopsIt) {
    char pattern[] = "/tmp/vh-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/made").c_str(), 0700), 0);
    FILE* file = std::fopen((root + "/afile").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string notFolder = std::strerror(ENOTDIR);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {root + "/made", ""},                           // there, and takes files
        {root + "/made/", ""},
        {root + "/missing/deeper/", ""},                // can be made
        {root + "/afile", notFolder},                   // a file where the folder should be
        {root + "/afile/", notFolder},
        {root + "/afile/game/", notFolder},             // a file on the way to it
        {"relative/folder", ""},                        // not a path it judges
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LinuxSystem::WhyNoFolder(c.path), c.reason);
    }
    struct stat info {};
    EXPECT_NE(stat((root + "/missing").c_str(), &info), 0);
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(NetworkTest, ConnectsToListenerOnly) {
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    LinuxSystem::SetNetworkTestHost("127.0.0.1", port);
    EXPECT_TRUE(Apple_IsNetworkAvailable());
    close(listener);
    EXPECT_FALSE(Apple_IsNetworkAvailable());  // the port is closed now
}

// Under the loopback guard the probe connects only to a host named as 127.0.0.1; any other name is not
// even looked up.
TEST(NetworkTest, TheLoopbackGuardLetsTheProbeReachOnlyTheLoopbackAddress) {
    ASSERT_STREQ(std::getenv("VH_NETWORK"), "loopback");
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    LinuxSystem::SetNetworkTestHost("localhost", port);
    EXPECT_FALSE(Apple_IsNetworkAvailable());  // a lookup of the name would fail the test (LoopbackOnly.cpp)
    LinuxSystem::SetNetworkTestHost("127.0.0.1", port);
    EXPECT_TRUE(Apple_IsNetworkAvailable());
    close(listener);
    LinuxSystem::SetNetworkTestHost("127.0.0.1", 0);
}

// What cannot name a server is refused before any lookup or connection.
TEST(NetworkTest, NoServerNamedIsRefusedAtOnce) {
    const struct {
        const char* mpHost;
        int mPort;
    } cases[] = {{nullptr, 443}, {"", 443}, {"127.0.0.1", 0}, {"127.0.0.1", -1}, {"127.0.0.1", 65536}};
    for (const auto& c : cases) EXPECT_FALSE(LinuxSystem::CanConnect(c.mpHost, c.mPort, 100)) << c.mPort;
}

TEST(OpenURL, OnlyWebAddresses) {
    EXPECT_FALSE(Apple_OpenURL("file:///etc/passwd"));
    EXPECT_FALSE(Apple_OpenURL("javascript:alert(1)"));
    EXPECT_FALSE(Apple_OpenURL(nullptr));
    const std::string longest = "https://example.com/?q=" + std::string(LinuxSystem::kMaxOpenedAddress - 23, 'a');
    const std::string tooLong = longest + "a";
    const struct {
        const char* mpUrl;
        bool mbOpened;
    } cases[] = {
        {"HTTPS://example.com/", true},
        {"https://example.com/a?b=c#d", true},
        {longest.c_str(), true},
        {tooLong.c_str(), false},
        {"http://example.com/", false},
        {"https:/example.com", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"data:text/html,hi", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LinuxSystem::IsWebAddress(c.mpUrl), c.mbOpened) << c.mpUrl;
}

TEST(DialogText, TwoCallCopyNeverOverruns) {
    int size = 0;
    LinuxSystem::CopyDialogText("", nullptr, &size);
    EXPECT_EQ(size, 1);
    LinuxSystem::CopyDialogText("abc", nullptr, &size);
    EXPECT_EQ(size, 4);
    char out[4] = {'x', 'x', 'x', 'x'};
    size = 2;
    LinuxSystem::CopyDialogText("abc", out, &size);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(out[2], 'x');
    size = 4;
    LinuxSystem::CopyDialogText("abc", out, &size);
    EXPECT_STREQ(out, "abc");
}

TEST(SystemText, LanguageFollowsEnvironmentOrder) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (had[i]) saved[i] = v;
        unsetenv(names[i]);
    }
    char out[1024];
    std::memset(out, 'x', sizeof out);
    Apple_GetSystemLanguage(out);
    EXPECT_STREQ(out, "");
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    Apple_GetSystemLanguage(out);
    EXPECT_STREQ(out, "fr_FR.UTF-8");
    setenv("LANGUAGE", "pt_BR:pt", 1);
    Apple_GetSystemLanguage(out);
    EXPECT_STREQ(out, "pt_BR");
    setenv("LANGUAGE", std::string(2000, 'a').c_str(), 1);
    Apple_GetSystemLanguage(out);
    EXPECT_EQ(std::strlen(out), 1023u);
    for (int i = 0; i < 4; ++i) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

TEST(SystemText, CacheFolderAndClock) {
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    const std::string saved = savedCache != nullptr ? savedCache : "";
    setenv("XDG_CACHE_HOME", "/var/cachehome", 1);
    EXPECT_STREQ(Apple_GetBundleCacheDirectory(), "/var/cachehome/Vornholm Games/");
    setenv("XDG_CACHE_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(std::string(Apple_GetBundleCacheDirectory()), home + "/.cache/Vornholm Games/");
        // A relative HOME names no folder.
        setenv("HOME", "relative-home", 1);
        EXPECT_STREQ(Apple_GetBundleCacheDirectory(), "");
        setenv("HOME", home.c_str(), 1);
    }
    if (savedCache != nullptr) setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(std::strncmp(Apple_GetOSString(), "Mac: Linux, ", 12), 0);
    // Milliseconds since 1970: well past 2020-01-01 (1.577e12 ms).
    EXPECT_GT(Apple_GetMilliseconds(), 1.577e12);
}

}  // namespace
