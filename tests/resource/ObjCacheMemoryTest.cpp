#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/Metrics.h"
#include "resource/ObjCacheMemory.h"
#include "../support/ManualClock.h"

namespace {

class ObjCacheMemoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vh_objcache_memXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
    }
    void TearDown() override { std::filesystem::remove_all(mRoot); }

    std::string Write(const std::string& relative, const std::string& text) {
        std::string path = mRoot + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        return path;
    }

    std::string mRoot;
};

}  // namespace

TEST(ObjCacheMemory, CgroupLimitTexts) {
    struct Case {
        const char* text;
        bool known;
        uint64_t bytes;
    } cases[] = {
        {"536870912\n", true, 536870912},
        {"1073741824", true, 1073741824},
        {"max\n", false, 0},                    // cgroup v2 without a limit
        {"9223372036854771712\n", false, 0},    // cgroup v1 without a limit
        {"", false, 0},
        {"12abc\n", false, 0},
        {"-5\n", false, 0},
        {"99999999999999999999999\n", false, 0},  // does not fit 64 bits
        {" 1024", false, 0},
    };
    for (const Case& c : cases) {
        std::optional<uint64_t> limit = SystemMemoryFiles::ParseCgroupMemoryLimit(c.text);
        EXPECT_EQ(limit.has_value(), c.known) << '"' << c.text << '"';
        if (limit && c.known) {
            EXPECT_EQ(*limit, c.bytes) << c.text;
        }
    }
}

TEST(ObjCacheMemory, PressureTexts) {
    struct Case {
        const char* text;
        bool known;
        float some;
        float full;
        int warnings;
    } cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         true, 0.0f, 0.0f, 0},
        {"some avg10=12.50 avg60=3.00 avg300=1.00 total=99\nfull avg10=1.00 avg60=0.00 avg300=0.00 total=5\n",
         true, 12.5f, 1.0f, 1},
        {"some avg10=40.00 avg60=3.00 avg300=1.00 total=99\nfull avg10=25.00 avg60=0.00 avg300=0.00 total=5\n",
         true, 40.0f, 25.0f, 2},
        {"some avg10=9.99 avg60=0 avg300=0 total=0\n", true, 9.99f, 0.0f, 0},  // no full line
        {"full avg10=50.00 avg60=0.00 avg300=0.00 total=0\n", false, 0, 0, 0},  // no some line
        {"some avg10=abc avg60=0.00 avg300=0.00 total=0\n", false, 0, 0, 0},
        {"some avg60=0.00 avg300=0.00 total=0\n", false, 0, 0, 0},
        {"some avg10=500.00 avg60=0.00 avg300=0.00 total=0\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<MemoryPressureFigures> figures = SystemMemoryFiles::ParseMemoryPressure(c.text);
        ASSERT_EQ(figures.has_value(), c.known) << c.text;
        if (!figures) continue;
        EXPECT_FLOAT_EQ(figures->mSomeAvg10, c.some) << c.text;
        EXPECT_FLOAT_EQ(figures->mFullAvg10, c.full) << c.text;
        EXPECT_EQ(SystemMemoryFiles::LowMemoryWarningsFor(*figures), c.warnings) << c.text;
    }
}

TEST_F(ObjCacheMemoryFiles, CgroupLimitFollowsTheProcessEntry) {
    // cgroup v2: the process's own group first, then the root's file.
    std::string v2 = Write("v2/self", "0::/game.slice\n");
    Write("v2root/game.slice/memory.max", "268435456\n");
    EXPECT_EQ(SystemMemoryFiles::ReadCgroupMemoryLimit(v2, mRoot + "/v2root"), 268435456u);
    Write("v2bare/memory.max", "max\n");
    EXPECT_FALSE(SystemMemoryFiles::ReadCgroupMemoryLimit(v2, mRoot + "/v2bare").has_value());

    // cgroup v1: the memory controller's line, falling back to the controller's root.
    std::string v1 = Write("v1/self", "5:cpu,cpuacct:/\n4:memory:/box/7\n0::/\n");
    Write("v1root/memory/box/7/memory.limit_in_bytes", "134217728\n");
    EXPECT_EQ(SystemMemoryFiles::ReadCgroupMemoryLimit(v1, mRoot + "/v1root"), 134217728u);
    Write("v1fallback/memory/memory.limit_in_bytes", "67108864\n");
    EXPECT_EQ(SystemMemoryFiles::ReadCgroupMemoryLimit(v1, mRoot + "/v1fallback"), 67108864u);

    // Missing, malformed or escaping entries give "unknown".
    EXPECT_FALSE(SystemMemoryFiles::ReadCgroupMemoryLimit(mRoot + "/missing", mRoot).has_value());
    std::string junk = Write("junk/self", "garbage without colons\n::\n3:memory:../../etc\n");
    EXPECT_FALSE(SystemMemoryFiles::ReadCgroupMemoryLimit(junk, mRoot + "/v1root").has_value());
    EXPECT_FALSE(SystemMemoryFiles::ReadCgroupMemoryLimit(v1, mRoot + "/nowhere").has_value());
}

TEST_F(ObjCacheMemoryFiles, OversizedFilesAreUnknown) {
    std::string big = Write("big", std::string(5000, '1'));
    EXPECT_FALSE(SystemMemoryFiles::ReadSmallTextFile(big).has_value());
    EXPECT_FALSE(SystemMemoryFiles::ReadSmallTextFile(mRoot + "/none").has_value());
    EXPECT_EQ(SystemMemoryFiles::ReadSmallTextFile(Write("small", "12")), std::string("12"));
}

TEST(ObjCacheMemory, HeapSizeRule) {
    EXPECT_EQ(SystemMemoryFigures::HeapSizeFrom(8000, 3000), 3000u);
    EXPECT_EQ(SystemMemoryFigures::HeapSizeFrom(2000, 3000), 2000u);
    EXPECT_EQ(SystemMemoryFigures::HeapSizeFrom(8000, std::nullopt), 8000u);
    EXPECT_EQ(SystemMemoryFigures::HeapSizeFrom(std::nullopt, 3000), 3000u);
    EXPECT_GT(SystemMemoryFigures::HeapSizeFrom(std::nullopt, std::nullopt), 0u);
}

TEST_F(ObjCacheMemoryFiles, SystemFiguresReadTheirFiles) {
    std::string self = Write("self", "0::/\n");
    Write("root/memory.max", "4096\n");
    std::string pressure =
        Write("pressure", "some avg10=30.00 avg60=0 avg300=0 total=1\nfull avg10=0 avg60=0 avg300=0 total=0\n");
    ManualClock clock;
    TimeStamp::SetTimeSource(&clock);
    {
        SystemMemoryFigures figures(self, mRoot + "/root", pressure);
        EXPECT_EQ(figures.GetHeapSize(), 4096u);
        EXPECT_EQ(figures.GetVramSize(), 0u);
        EXPECT_EQ(figures.PollLowMemoryWarnings(), 1);
        // At most one report a second.
        EXPECT_EQ(figures.PollLowMemoryWarnings(), 0);
        clock.mTicks += 1000000001;
        EXPECT_EQ(figures.PollLowMemoryWarnings(), 1);

        // A report that turns unreadable gives no warnings, and is not asked again.
        std::filesystem::remove(pressure);
        clock.mTicks += 1000000001;
        EXPECT_EQ(figures.PollLowMemoryWarnings(), 0);
        Write("pressure", "some avg10=30.00 avg60=0 avg300=0 total=1\n");
        clock.mTicks += 1000000001;
        EXPECT_EQ(figures.PollLowMemoryWarnings(), 0);
    }
    {
        SystemMemoryFigures missing(mRoot + "/none", mRoot + "/none", mRoot + "/none");
        EXPECT_GT(missing.GetHeapSize(), 0u);
        EXPECT_EQ(missing.PollLowMemoryWarnings(), 0);
    }
    TimeStamp::SetTimeSource(nullptr);
}
