// The engine start-up makes the resource framer, mounts the folders the platform queues, and shutdown
// destroys the framer.
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "GameEngineTestSupport.h"
#include "core/GameEngineEntry.h"
#include "localization/LanguageDB.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceShippedLocations.h"
#include "../support/RemoveEntry.h"

using namespace enginetest;

namespace {

// Queues its game-data folder as the platform object does.
class FolderPlatform : public CountingPlatform {
public:
    void RegisterGameDataDirectories() override {
        mQueued = ResourceFramer::QueueGameDataDirectory(String(mFolder.c_str()), ResourceFramer::FolderOrigin::kPlatform);
    }
    std::string mFolder;
    bool mQueued = false;
};

TEST(ResourceFramerStartUp, TheEngineMountsThePlatformsFoldersAndShutsTheFramerDown) {
    ManualClock clock;
    StartFromFreshProcess(clock);

    char root[] = "/tmp/vh-framer-start-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::ofstream(std::string(root) + "/_resGame.lua") << "";
    FolderPlatform platform;
    platform.mFolder = root;
    VHPlatform::SetInstance(&platform);

    GameEngine_Start("", nullptr, nullptr, nullptr);
    EXPECT_TRUE(platform.mQueued);
    ASSERT_NE(ResourceFramer::Get(), nullptr);
    EXPECT_TRUE(ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint0>/")));
    EXPECT_TRUE(ResourceShippedLocations::IsShipped(Symbol("<GameDataMountPoint0>/")));
    EXPECT_EQ(ResourceFramer::Get()->GetNumQueuedGameDataDirectories(), 0);
    // A line search gathers the language databases' names of this run's folders ...
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing.lang"), nullptr, false), nullptr);
    EXPECT_TRUE(LanguageDB::gsHackyLanguageInvalidate);
    GameEngine_Stop();
    EXPECT_EQ(ResourceFramer::Get(), nullptr);

    GameEngine::Shutdown();
    // ... which the next run in this process, with other folders and maybe another language, gathers again.
    EXPECT_FALSE(LanguageDB::gsHackyLanguageInvalidate);
    VHPlatform::SetInstance(nullptr);
    ResourceShippedLocations::Clear();
    TimeStamp::SetTimeSource(nullptr);
    nftw(root, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace
