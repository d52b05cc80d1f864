// Shading, light groups, meshes and textures through scripts: material keys, texture placement and
// visibility, light groups, texture replacements, blend modes, mip-mapping and filtering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectTypes.h"

namespace {

const Symbol kShaderTestLightGroups("Light Groups");
const Symbol kShaderTestLightingGroups("Render Lighting Groups");

Set<Symbol> SymbolSet(std::initializer_list<const char*> names) {
    Set<Symbol> set;
    for (const char* name : names) set.insert(Symbol(name));
    return set;
}

// A rock whose mesh draws two materials, one with the texture "rock01.d3dtx", one with "moss.d3dtx".
class LuaShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mRockTexture = BindingWorld::MakeTexture("rock01.d3dtx");
        mMossTexture = BindingWorld::MakeTexture("moss.d3dtx", 5);
        mMesh = BindingWorld::MakeMesh("rock.d3dmesh", 24, {3, BindingWorld::kNoBlendMode});
        mRock = mWorld.MakeAgent(mRoom, "Rock");
        mObject = BindingWorld::GiveMesh(mRock, mMesh, {"rock01.d3dtx", "moss.d3dtx"});
        mBare = mWorld.MakeAgent(mRoom, "Bare");
        mWorld.SetAgentGlobal("rock", mRock.get());
        mWorld.TakeReports();
    }
    void TearDown() override { mWorld.Stop(); }
    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    int Reports() { return static_cast<int>(mWorld.TakeReports().size()); }
    PropertySet* Own() { return mRock->GetAgentProps(); }
    PropertySet* SceneSet() { return BindingWorld::SetOf(mRock->GetSceneProperties()); }
    template <class T>
    T OwnValue(const Symbol& key, T absent) {
        T value = absent;
        Own()->GetKeyValue<T>(key, value, PropertySet::eSearchParents);
        return value;
    }
    // The override texture of each material instance's first slot ("" for none).
    std::vector<std::string> Overrides() {
        std::vector<std::string> names;
        for (const ZqMaterialInstance& material : mObject->mMaterialInstances) {
            const Symbol name = material.mSlots[0].mhOverrideTexture.GetObjectName();
            names.push_back(name == Symbol("moss.d3dtx")     ? "moss"
                            : name == Symbol("rock01.d3dtx") ? "rock01"
                            : name.GetCRC() == 0             ? ""
                                                             : "other");
        }
        return names;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<D3DMesh> mMesh;
    Handle<ZqTexture> mRockTexture, mMossTexture;
    Ptr<Agent> mRock, mBare;
    RenderObject_Mesh* mObject = nullptr;
};

// A text key loses an exact ".d3dtx" ending; a texture argument gives its name without the extension; a
// texture that does not load gives the suffix alone.
TEST_F(LuaShaderTest, MaterialKeysAreTheTextureNameAndTheSuffix) {
    ASSERT_EQ(ScriptManager::PushHandle(mWorld.L, mMossTexture), 1);
    lua_setglobal(mWorld.L, "moss");
    const std::string longName(2000, 'w');
    const struct {
        std::string mCall;
        std::string mKey;
    } cases[] = {
        {"ShaderSetMoveU(rock, 'rock01.d3dtx', 1)", "rock01 - Move U"},
        {"ShaderSetMoveU(rock, 'rock01', 2)", "rock01 - Move U"},
        {"ShaderSetMoveU(rock, 'rock01.D3DTX', 3)", "rock01.D3DTX - Move U"},
        {"ShaderSetMoveU(rock, 'a.d3dtx.png', 4)", "a.d3dtx.png - Move U"},
        {"ShaderSetMoveU(rock, 7, 5)", "7 - Move U"},
        {"ShaderSetMoveU(rock, moss, 6)", "moss - Move U"},
        {"ShaderSetMoveU(rock, nil, 7)", " - Move U"},
        {"ShaderSetMoveV(rock, 'rock01', 8)", "rock01 - Move V"},
        {"ShaderSetScaleU(rock, 'rock01', 9)", "rock01 - Scale U"},
        {"ShaderSetScaleV(rock, 'rock01', 10)", "rock01 - Scale V"},
        {"ShaderSetRotate(rock, 'rock01', 11)", "rock01 - Rotate"},
        {"ShaderSetMoveU(rock, '" + longName + "', 12)", longName + " - Move U"},
    };
    float value = 0.0f;
    for (const auto& c : cases) {
        Eval(c.mCall);
        ++value;
        EXPECT_EQ(OwnValue<float>(Symbol(c.mKey.c_str()), -1.0f), value) << c.mCall.substr(0, 60);
    }
    EXPECT_EQ(Reports(), 0);
    // Hiding writes the opposite flag.
    for (const auto& [call, visible] : {std::pair{"true", false}, {"false", true}, {"nil", true}}) {
        Eval(std::string("ShaderHideTexture(rock, 'moss.d3dtx', ") + call + ")");
        EXPECT_EQ(OwnValue<bool>(Symbol("moss - Visible"), !visible), visible) << call;
    }
}

TEST_F(LuaShaderTest, LightGroupsAreWrittenOnlyWhenTheyChange) {
    PropertySet* scene = SceneSet();
    ASSERT_NE(scene, nullptr);
    Eval("LightAddGroup(rock, 'g')");
    Set<Symbol> groups;
    ASSERT_TRUE(scene->GetKeyValue(kShaderTestLightGroups, groups));
    EXPECT_EQ(groups, SymbolSet({"g"}));
    PropertySet::UpdatePropertyChanges();
    ASSERT_FALSE(scene->IsMemberOfModifiedList());
    Eval("LightAddGroup(rock, 'G') LightRemoveGroup(rock, 'x') LightAddGroup('Nobody', 'h')");
    EXPECT_FALSE(scene->IsMemberOfModifiedList()) << "an unchanged set is not written";
    Eval("LightAddGroup(rock, 'h') LightRemoveGroup(rock, 'g')");
    scene->GetKeyValue(kShaderTestLightGroups, groups);
    EXPECT_EQ(groups, SymbolSet({"h"}));
    // Each call on an agent leaves a trace on the script output channel, nothing else.
    EXPECT_EQ(mWorld.CountReports("ScriptOutput"), 5);
    EXPECT_EQ(Reports(), 5);
}

// Every material's light-group key maps to the group, in the scene set unless exactly three arguments are
// given and the third is false.
TEST_F(LuaShaderTest, TheLightGroupOfAllMaterialsGoesToTheChosenSet) {
    Map<Symbol, Symbol> expected;
    expected[Symbol("rock01.d3dtx")] = Symbol("g");
    expected[Symbol("moss.d3dtx")] = Symbol("g");
    Eval("ShaderSetLightGroup(rock, 'g', false, 1) ShaderSetLightGroup('Bare', 'g', false)");
    Map<Symbol, Symbol> groups;
    ASSERT_TRUE(SceneSet()->GetKeyValue(kShaderTestLightingGroups, groups, PropertySet::eSearchOwn));
    EXPECT_EQ(groups, expected);
    EXPECT_FALSE(mBare->GetAgentProps()->ExistKey(kShaderTestLightingGroups, false)) << "no mesh, nothing written";
    Eval("ShaderSetLightGroup(rock, 'g', false)");
    Map<Symbol, Symbol> own;
    ASSERT_TRUE(Own()->GetKeyValue(kShaderTestLightingGroups, own, PropertySet::eSearchParents));
    EXPECT_EQ(own, expected);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaShaderTest, SwappedTexturesBindUntilTheyAreRestored) {
    Eval("ShaderSwapTexture(rock, 'rock01', 'moss')");
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"moss", ""}));
    Eval("ShaderRestoreAllTextures(rock)");
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"", ""}));
    Eval("ShaderOverrideTexture(rock, 'moss.d3dtx', 'rock01') ShaderSwapTexture(rock, 'rock01', 'missing')");
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"", "rock01"})) << "a texture that does not load changes nothing";
    Eval("ShaderOverrideAllTextures(rock, 'moss')");
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"moss", "moss"}));
    Eval("ShaderRestoreAllTextures(rock) ShaderOverrideAllTextures(rock, 'missing')");
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"", ""}));
    // The constant alpha needs the mesh object.
    Eval("ShaderSetAlphaBuffer(rock, 0.25) ShaderSetAlphaBuffer('Bare', 0.5)");
    EXPECT_EQ(OwnValue<float>(Symbol("Render Constant Alpha"), -1.0f), 0.25f);
    EXPECT_FALSE(mBare->GetAgentProps()->ExistKey(Symbol("Render Constant Alpha"), false));
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaShaderTest, MeshesAnswerTheirVerticesAndBlendModes) {
    EXPECT_EQ(Eval("return MeshGetVertCount('rock'), MeshGetVertCount('missing')"), "24, 0");
    EXPECT_EQ(Eval("return MeshGetAlphaMode('rock', 0), MeshGetAlphaMode('rock.d3dmesh', 1)"), "3, 0");
    EXPECT_EQ(Eval("return MeshGetAlphaMode('rock', -1), MeshGetAlphaMode('rock', 2), MeshGetAlphaMode('missing', 0)"),
              "nil, nil, nil");
    EXPECT_EQ(Eval("return MeshGetDiffuseTexture('rock'), MeshSetAlphaMode('rock', 0, 1)"), "nil");
    Eval("MeshSetDiffuseTexture('rock', 'moss')");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaShaderTest, TexturesAnswerMipMappingAndFilteringKeepsTheOtherFields) {
    EXPECT_EQ(Eval("return TextureGetMipMapping('rock01'), TextureGetMipMapping('moss'), TextureGetMipMapping('x')"),
              "false, true, nil");
    ZqTexture* rock = mRockTexture.GetObject();
    ASSERT_NE(rock, nullptr);
    const struct {
        uint32_t mFrom;
        const char* mpOn;
        uint32_t mTo;
    } cases[] = {{0x111, "false", 0x011}, {0x011, "true", 0x111}, {0x3FFF, "false", 0x3EFF}, {0x3EFF, "1", 0x3FFF}};
    for (const auto& c : cases) {
        rock->mSamplerState.mData = c.mFrom;
        Eval(std::string("TextureSetFiltering('rock01', ") + c.mpOn + ")");
        EXPECT_EQ(rock->mSamplerState.mData, c.mTo) << std::hex << c.mFrom << " " << c.mpOn;
    }
    Eval("TextureSetFiltering('missing', true)");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaShaderTest, FunctionsWithoutEffectAnswerTheirFixedValues) {
    EXPECT_EQ(Eval("local c = TextureGetPixel('rock01', 3, 4) return c.r, c.g, c.b, c.a"), "0, 0, 0, 1");
    EXPECT_EQ(Eval("return Photo_IsSlotUsed(1), Photo_IsPhotoReady(2), Photo_GetPhotoTexture(3)"), "false, false, nil");
    EXPECT_EQ(Eval("return ShaderGetAverageAlphaBuffer('x')"), "1");
    EXPECT_EQ(Eval("Photo_CapturePhoto(1) Photo_SavePhotos() return Photo_LoadPhotos()"), "");
    EXPECT_EQ(Eval("return TextureTestCollision('rock01', {x=1, y=2}, {x=3, y=4}, 'moss', {x=1, y=2}, {x=3, y=4}), "
                   "TextureTestCollision2('rock01', 'moss', {x=1, y=2}, 3)"),
              "0, 0");
    EXPECT_EQ(Reports(), 0);
    // The colour and vector readers report what is no colour or vector; the functions still answer.
    Eval("ShaderSetToonOutlineColor(rock, 'rock01', 5) ShaderOverrideAllToonOutlineColors(rock, {r=1, g=0, b=0, a=1})");
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(Eval("return TextureTestCollision2('rock01', 'moss', true, 3)"), "0");
    EXPECT_EQ(Reports(), 1);
    Eval("ShaderAdjustAlphaBuffer(rock) ShaderSetRenderScale(rock, 'rock01', Vector(1, 1, 1)) "
         "ShaderRestoreAllToonOutlineColorsFromTable(rock) ShaderRestoreAllTexturesFromTable(rock) "
         "ShaderOverrideLightMapTextures(rock, 'a', 'b', true) ShaderOverrideLightMapTexturesInScene() "
         "ShaderOverrideLightMapTexture(rock, 'rock01', 'moss') DbgListShaders('*sky*')");
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(mWorld.CountConsoleLines("DebugListShader"), 0) << "nothing while the effect cache is not set up";
    // With a cache (no programs built yet): the header with the mask as given, and no program line.
    ZqEffectUtil::Initialize();
    ZqEffectCache::Initialize();
    Eval("DbgListShaders('*sky*') DbgListShaders()");
    ZqEffectCache::Shutdown();
    EXPECT_EQ(mWorld.CountConsoleLines("DebugListShader matching *sky*"), 1);
    EXPECT_EQ(mWorld.CountConsoleLines("DebugListShader"), 2);
    EXPECT_EQ(mWorld.CountConsoleLines("\t"), 0);
}

// Arguments that name no agent give the functions their neutral results.
TEST_F(LuaShaderTest, MissingAgentsChangeNothing) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    mWorld.TakeReports();
    ExpectNeutralResults(mWorld,
                         {{"ShaderSetMoveU(@, 'rock01', 1)", ""},
                          {"ShaderHideTexture(@, 'rock01', true)", ""},
                          {"ShaderSwapTexture(@, 'rock01', 'moss')", ""},
                          {"ShaderOverrideAllTextures(@, 'moss')", ""},
                          {"ShaderRestoreAllTextures(@)", ""},
                          {"ShaderSetAlphaBuffer(@, 0.5)", ""},
                          {"ShaderSetLightGroup(@, 'g')", ""},
                          {"LightAddGroup(@, 'g')", ""},
                          {"LightRemoveGroup(@, 'g')", ""}},
                         '@');
    EXPECT_EQ(Overrides(), (std::vector<std::string>{"", ""}));
}

}  // namespace
