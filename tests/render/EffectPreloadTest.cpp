// Effect preload: recording into the user folder (first-use times, the file's bytes, writes only when the
// list changed, bare file names only) and the replay of preload files as build submissions.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Metrics.h"
#include "render/RenderConfiguration.h"
#include "render/ZqEffectPreload.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamFactory.h"

namespace {

std::vector<uint8_t> PreloadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(file);
    }
    return bytes;
}

bool PreloadFileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

int FolderEntryCount(const std::string& folder) {
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ++count;
        }
        closedir(dir);
    }
    return count;
}

ZqEffectStaticFeatures Statics(std::initializer_list<int> features) {
    ZqEffectStaticFeatures set;
    for (int f : features) set.Set(ZqEffectFeature(f));
    return set;
}

ZqEffectDynamicFeatures Dynamics(std::initializer_list<int> features) {
    ZqEffectDynamicFeatures set;
    for (int f : features) set.Set(ZqEffectFeature(f));
    return set;
}

// A recording session: the preload context, a temporary folder registered as the user location, and the
// engine clock; all put back afterwards.
class EffectPreloadRecording : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedTime = Metrics::mTotalTime;
        char pattern[] = "/tmp/vh-preload-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
        mUser = ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String((mFolder + "/").c_str()), false);
        ASSERT_TRUE(mUser);
        ZqEffectPreload::Initialize();
    }
    void TearDown() override {
        ZqEffectPreload::Shutdown();
        if (ResourceConcreteLocation* location = mUser.get()) {
            mUser = nullptr;
            location->ClearSets();
            delete location;
        }
        ResourceDirectory::Shutdown();
        std::remove(FilePath("scene").c_str());
        rmdir(mFolder.c_str());
        Metrics::mTotalTime = mSavedTime;
    }
    std::string FilePath(const char* name) const { return mFolder + "/" + name + ".zqfxpreloadpack"; }
    static void RecordAt(float time, ZqEffectType type, ZqBlendMode blend = eBlendMode_Default) {
        Metrics::mTotalTime = time;
        ZqEffectPreload::RecordEffectLoad(type, Statics({1}), Dynamics({32}), blend);
    }

    float mSavedTime = 0.0f;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mUser;
};

TEST_F(EffectPreloadRecording, KeepsFirstUseTimes) {
    RecordAt(4.0f, eEffectType_Mesh);  // before the recording: ignored
    ASSERT_TRUE(ZqEffectPreload::BeginRecording(String("scene.lua")));
    EXPECT_TRUE(ZqEffectPreload::IsRecording());
    RecordAt(10.0f, eEffectType_Particle);     // first of the recording: time 0
    RecordAt(12.0f, eEffectType_Mesh);         // 2.0
    RecordAt(11.5f, eEffectType_Mesh);         // 1.5 replaces 2.0
    RecordAt(12.0f, eEffectType_SceneSimple);  // 2.0
    RecordAt(13.0f, eEffectType_SceneSimple);  // 3.0 keeps 2.0
    RecordAt(13.0f, eEffectType_SceneSimple, eBlendMode_Alpha);  // another blend mode: its own entry

    const std::vector<ZqEffectPreloadEntry> entries = ZqEffectPreload::GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mEffectType, uint32_t(eEffectType_Particle));
    EXPECT_EQ(entries[0].mTime, 0.0f);
    EXPECT_EQ(entries[1].mTime, 1.5f);
    EXPECT_EQ(entries[2].mTime, 2.0f);
    EXPECT_EQ(entries[3].mTime, 3.0f);
    EXPECT_EQ(entries[3].mBlendMode, int32_t(eBlendMode_Alpha));
    EXPECT_EQ(entries[1].mFeatures[0], 0x2u);  // static feature 1
    EXPECT_EQ(entries[1].mFeatures[1], 0x1u);  // dynamic feature 32
}

TEST_F(EffectPreloadRecording, WritesSortedFileOnlyWhenChanged) {
    ASSERT_TRUE(ZqEffectPreload::BeginRecording(String("scene")));
    RecordAt(1.0f, eEffectType_SceneText);
    RecordAt(3.0f, eEffectType_Mesh, eBlendMode_AlphaTest);
    RecordAt(2.0f, eEffectType_SceneSimple);
    ZqEffectPreload::UpdateRecording();

    const std::vector<uint8_t> bytes = PreloadFileBytes(FilePath("scene"));
    ASSERT_EQ(bytes.size(), 8u + 3 * 20u);
    const uint8_t header[8] = {0xD1, 0x0A, 0xE1, 0x87, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 8), 0);
    std::vector<ZqEffectPreloadEntry> read;
    ASSERT_TRUE(ZqEffectPreload::ReadEntries(bytes.data(), bytes.size(), read, nullptr));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].mEffectType, uint32_t(eEffectType_SceneText));
    EXPECT_EQ(read[1].mEffectType, uint32_t(eEffectType_SceneSimple));
    EXPECT_EQ(read[1].mTime, 1.0f);
    EXPECT_EQ(read[2].mEffectType, uint32_t(eEffectType_Mesh));
    EXPECT_EQ(read[2].mBlendMode, int32_t(eBlendMode_AlphaTest));
    EXPECT_EQ(read[2].mTime, 2.0f);
    // No temporary file is left beside it.
    EXPECT_EQ(FolderEntryCount(mFolder), 1);

    // Nothing changed: nothing is written (the removed file stays away).
    std::remove(FilePath("scene").c_str());
    ZqEffectPreload::UpdateRecording();
    EXPECT_FALSE(PreloadFileExists(FilePath("scene")));
    RecordAt(9.0f, eEffectType_Mesh, eBlendMode_AlphaTest);  // a later use changes nothing either
    ZqEffectPreload::UpdateRecording();
    EXPECT_FALSE(PreloadFileExists(FilePath("scene")));

    // A new variant is written by the end of the recording.
    RecordAt(9.0f, eEffectType_Particle);
    ZqEffectPreload::EndRecording();
    EXPECT_FALSE(ZqEffectPreload::IsRecording());
    EXPECT_EQ(PreloadFileBytes(FilePath("scene")).size(), 8u + 4 * 20u);
}

TEST_F(EffectPreloadRecording, TakesOnlyBareFileNames) {
    const char* refused[] = {"../x", "a/b", "a\\b", "..", "", "/tmp/x"};
    for (const char* name : refused) {
        EXPECT_FALSE(ZqEffectPreload::BeginRecording(String(name))) << name;
        EXPECT_FALSE(ZqEffectPreload::IsRecording()) << name;
    }
    EXPECT_FALSE(ZqEffectPreload::BeginRecording(String(std::string(200, 'a').c_str())));

    ZqEffectPreload::SetRecordingEnabled(false);
    EXPECT_FALSE(ZqEffectPreload::BeginRecording(String("scene")));
    ZqEffectPreload::SetRecordingEnabled(true);
    EXPECT_TRUE(ZqEffectPreload::BeginRecording(String("scene")));
    EXPECT_TRUE(ZqEffectPreload::BeginRecording(String("../x")));  // already recording: true, still "scene"
    RecordAt(1.0f, eEffectType_Mesh);
    ZqEffectPreload::EndRecording();
    EXPECT_TRUE(PreloadFileExists(FilePath("scene")));
}

TEST(EffectPreloadLifeCycle, NothingWithoutContext) {
    ZqEffectPreload::Shutdown();
    EXPECT_FALSE(ZqEffectPreload::BeginRecording(String("scene")));
    ZqEffectPreload::UpdateRecording();
    ZqEffectPreload::RecordEffectLoad(eEffectType_Mesh, {}, {}, eBlendMode_Default);
    EXPECT_TRUE(ZqEffectPreload::GetEntries().empty());
    ZqEffectPreload::Initialize();
    ZqEffectPreload::Initialize();
    EXPECT_FALSE(ZqEffectPreload::IsRecording());
    ZqEffectPreload::Shutdown();
}

// Replay: what a file submits.
struct Submission {
    ZqEffectType mType;
    ZqEffectFeatures mFeatures;
    float mTime;
    ZqEffectQuality mQuality;
};

std::vector<Submission>& Submissions() {
    static std::vector<Submission> sSubmissions;
    return sSubmissions;
}

void RecordSubmission(ZqEffectType type, const ZqEffectFeatures& features, float time, ZqEffectQuality quality) {
    Submissions().push_back({type, features, time, quality});
}

ZqEffectPreloadEntry Entry(uint32_t type, uint32_t word0, uint32_t word1, int32_t blend, float time) {
    ZqEffectPreloadEntry entry;
    entry.mEffectType = type;
    entry.mFeatures[0] = word0;
    entry.mFeatures[1] = word1;
    entry.mBlendMode = blend;
    entry.mTime = time;
    return entry;
}

bool Replay(std::vector<uint8_t> bytes, float offset) {
    Submissions().clear();
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol("scene.zqfxpreloadpack"), bytes.data(),
                                                                   bytes.size());
    return ZqEffectPreload::Preload(stream, offset, &RecordSubmission);
}

TEST(EffectPreloadReplay, SubmitsEntriesInFileOrder) {
    const uint32_t brush = 1u << (eEffectFeature_MESH_BRUSH - 32);
    const uint32_t alphaTest = 1u << (eEffectFeature_ALPHA_TEST - 32);
    std::vector<uint8_t> bytes = ZqEffectPreload::WriteEntries({
        Entry(eEffectType_Mesh, 0x3u, 0x2u, -1, 0.5f),
        Entry(64, 0, 0, -1, 0.7f),  // past the type table: skipped
        Entry(eEffectType_SceneSimple, 0, 0, eBlendMode_AlphaTest, 1.0f),
        Entry(eEffectType_Mesh, 0, brush, -1, 2.0f),
    });
    ASSERT_TRUE(Replay(bytes, 10.0f));
    ASSERT_EQ(Submissions().size(), 3u);
    EXPECT_EQ(Submissions()[0].mType, eEffectType_Mesh);
    EXPECT_EQ(Submissions()[0].mFeatures.mWords[0], 0x3u);
    EXPECT_EQ(Submissions()[0].mFeatures.mWords[1], 0x2u);  // blend -1: unchanged
    EXPECT_EQ(Submissions()[0].mTime, 10.5f);
    EXPECT_EQ(Submissions()[0].mQuality, eEffectQuality_None);
    EXPECT_EQ(Submissions()[1].mType, eEffectType_SceneSimple);
    EXPECT_EQ(Submissions()[1].mFeatures.mWords[1], alphaTest);  // the blend mode's feature 40
    // Without a render configuration brushes are not rendered: feature 42 goes.
    EXPECT_EQ(Submissions()[2].mFeatures.mWords[1], 0u);

    // At render quality 0 they are.
    RenderConfiguration::Initialize();
    RenderConfiguration::SetQuality(eRenderQuality_0);
    ASSERT_TRUE(Replay(bytes, 0.0f));
    RenderConfiguration::Shutdown();
    ASSERT_EQ(Submissions().size(), 3u);
    EXPECT_EQ(Submissions()[2].mFeatures.mWords[1], brush);
    Submissions().clear();
}

TEST(EffectPreloadReplay, RefusesFilesThatAreNotPreloadFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<uint8_t> oneEntry = ZqEffectPreload::WriteEntries({Entry(eEffectType_Mesh, 0, 0, -1, 0.0f)});
    std::vector<uint8_t> countTooLarge = oneEntry;
    countTooLarge[4] = 2;
    std::vector<uint8_t> countHuge = oneEntry;
    countHuge[7] = 0xFF;
    std::vector<uint8_t> wrongMagic = oneEntry;
    wrongMagic[0] = 0xD0;
    std::vector<uint8_t> trailing = oneEntry;
    trailing.push_back(0);
    const Case cases[] = {
        {"no entries", {0xD1, 0x0A, 0xE1, 0x87, 0, 0, 0, 0}, true},
        {"one entry", oneEntry, true},
        {"bytes after the entries", trailing, true},
        {"empty", {}, false},
        {"short header", {0xD1, 0x0A, 0xE1, 0x87, 0}, false},
        {"wrong magic", wrongMagic, false},
        {"count one past the data", countTooLarge, false},
        {"count near 2^32", countHuge, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Replay(c.bytes, 0.0f), c.accepted) << c.name;
        if (!c.accepted || c.bytes[4] == 0) {
            EXPECT_TRUE(Submissions().empty()) << c.name;
        }
        String error;
        std::vector<ZqEffectPreloadEntry> entries;
        EXPECT_EQ(ZqEffectPreload::ReadEntries(c.bytes.data(), c.bytes.size(), entries, &error), c.accepted) << c.name;
        EXPECT_EQ(error.empty(), c.accepted) << c.name << ": " << error.c_str();
    }
    Submissions().clear();
}

}  // namespace
