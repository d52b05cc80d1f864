#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/RemoveEntry.h"
#include "StyleGuideFixture.h"
#include "acting/Acting.h"
#include "core/GameEngine.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "scene/AgentModules.h"

namespace {

// A scratch folder as a resource location, and the file writer the engine core installs.
class StyleGuidePrefsTest : public StyleGuideFixture {
protected:
    void SetUp() override {
        StyleGuideFixture::SetUp();
        char folder[] = "/tmp/vh-style-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        mLocation = ResourceLocationFactory::CreateDirectory(Symbol("<StyleGuidePrefsTest>/"), String(folder), false);
        ASSERT_TRUE(mLocation);
        mSavedWriter = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                           const PropertySet& defaults) {
            GameEngine::GenerateProps(location, fileName, defaults, false);
        };
    }
    void TearDown() override {
        AgentModules::spGenerateProps = mSavedWriter;
        StyleGuideFixture::TearDown();
        ResourceConcreteLocation* location = mLocation.get();
        mLocation = Ptr<ResourceConcreteLocation>();
        if (location != nullptr) {
            location->ClearSets();
            delete location;
        }
        ResourceDirectory::Shutdown();
        nftw(mFolder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    Ptr<DataStream> Open() {
        return mLocation->Open(Symbol("project_auto_acting.prop"), eResourceAccess_Read, eResourceOpen_Existing);
    }
    void ReadFile(PropertySet& set) {
        const Ptr<DataStream> file = Open();
        ASSERT_TRUE(file);
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
                  eMetaOpResultSuccess);
    }

    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    AgentModules::GeneratePropsFunction mSavedWriter = nullptr;
};

template <class T>
T Value(PropertySet& set, const char* key) {
    T value{};
    EXPECT_TRUE(set.GetKeyValue<T>(Symbol(key), value, PropertySet::eSearchOwn)) << key;
    return value;
}

TEST_F(StyleGuidePrefsTest, AFreshLocationGetsTheThirtyFiveDefaults) {
    StyleGuide::CreatePrefs(mLocation);
    PropertySet file;
    ReadFile(file);
    EXPECT_EQ(file.GetNumKeys(false), 35);
    EXPECT_EQ(Value<int32_t>(file, "Procedural Look Priority Increment"), 10);
    EXPECT_EQ(std::bit_cast<uint32_t>(Value<float>(file, "Procedural Look At Fade Time")), 0x3E99999Au);
    EXPECT_EQ(std::bit_cast<uint32_t>(Value<float>(file, "Talking Idle Transition Time")), 0x3DCCCCCDu);
    EXPECT_EQ(Value<int32_t>(file, "Auto-acted Animation Priority Default"), 30);
    EXPECT_EQ(R(Value<TRange<float>>(file, "Auto-acted Contribution Scale Range Default")), R(TRange<float>(1.0f, 1.0f)));
    EXPECT_FLOAT_EQ(Value<float>(file, "Style Idle Transition Out Time Override"), -1.0f);
    EXPECT_TRUE(Value<bool>(file, "Use New Style Idles"));
    EXPECT_TRUE(Value<bool>(file, "Legacy Chore Camera Layers"));
    EXPECT_FALSE(Value<bool>(file, "Use New Auto Acting"));
    EXPECT_TRUE(Value<String>(file, "Style Guide Preview Agent").empty());
    EXPECT_TRUE(Value<String>(file, "Style Guide Preview Lip Sync").empty());
    EXPECT_FALSE(file.ExistKey(Symbol("Auto-acted Animation Blending Default"), false));
}

TEST_F(StyleGuidePrefsTest, AnExistingFileKeepsItsValuesAndGainsTheMissingKeys) {
    {
        PropertySet existing;
        existing.SetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, 2.0f);
        existing.SetKeyValue<bool>(Acting::kBaseLookAtPriKey, true);
        existing.SetKeyValue<int32_t>(Symbol("Project Key"), 5);
        AgentModules::GenerateProps(mLocation, String("project_auto_acting.prop"), existing);
    }
    StyleGuide::CreatePrefs(mLocation);
    {
        PropertySet file;
        ReadFile(file);
        EXPECT_EQ(file.GetNumKeys(false), 36);
        EXPECT_FLOAT_EQ(Value<float>(file, "Style Idle Transition Time"), 2.0f);
        // An int32 key stored as a bool is converted, keeping its value.
        EXPECT_EQ(Value<int32_t>(file, "Procedural Look At Base Priority"), 1);
        EXPECT_EQ(Value<int32_t>(file, "Project Key"), 5);
        EXPECT_TRUE(Value<bool>(file, "Use New Style Idles"));
    }
    const std::vector<uint8_t> before = Bytes(Open());
    StyleGuide::CreatePrefs(mLocation);
    EXPECT_EQ(Bytes(Open()), before);
}

TEST_F(StyleGuidePrefsTest, ALocationThatCannotBeWrittenGivesALine) {
    StyleGuideConsoleCapture console;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet&) {};
    StyleGuide::CreatePrefs(mLocation);
    ASSERT_EQ(console.mLines.size(), 1u);
    EXPECT_NE(console.mLines[0].find("project_auto_acting.prop"), std::string::npos);
    StyleGuide::CreatePrefs(Ptr<ResourceConcreteLocation>());
    EXPECT_EQ(console.mLines.size(), 1u);
}

}  // namespace
