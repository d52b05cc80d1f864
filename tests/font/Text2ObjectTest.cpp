// The styled-text object and its module: the key bindings, pages and the typewriter reveal, the geometry
// build (chunks, rebuild rules, the leading-fix broadcast), over a font of 10 x 20 cells made in memory.
#include <string>
#include <vector>

#include "../render/MemoryFontSupport.h"
#include "../scene/SceneTestSupport.h"
#include "animation/PlaybackController.h"
#include "font/RenderObject_Text.h"
#include "font/RenderObject_Text2.h"
#include "reflection/ObjData.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqMeshBuffer.h"

namespace {

PropertySet* gText2DefaultsTarget = nullptr;
void CopyText2Defaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gText2DefaultsTarget != nullptr) *gText2DefaultsTarget = defaults;
}

Font* MakeText2CellFont() {
    Font* font = NewCellFont();
    font->mbUnicode = true;
    return font;
}

}  // namespace

class Text2Objects : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyText2Defaults;
        mText2Module = ModuleSet(kText2PropName);
        gText2DefaultsTarget = SetOf(mText2Module);
        Text2::CreateModuleProps(nullptr);
        mTextModule = ModuleSet(kTextPropName);
        gText2DefaultsTarget = SetOf(mTextModule);
        Text::CreateModuleProps(nullptr);
        gText2DefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        mFont = Handle<Font>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("cells2.font")),
                                                                                 MakeText2CellFont(), type));
        mSavedFix = RenderDevice::mRenderPrefs.mbTextLeadingFix;
    }
    void TearDown() override {
        RenderDevice::mRenderPrefs.mbTextLeadingFix = mSavedFix;
        mFont.Clear();
        mpList.reset();
        SceneFixture::TearDown();
        ZqMeshUtil::Shutdown();
    }
    Ptr<Agent> MakeAgent(const char* name, bool legacyToo = false) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind2.prop").c_str());
        SetOf(kind)->AddParent(mText2Module);
        if (legacyToo) SetOf(kind)->AddParent(mTextModule);
        Ptr<Agent> agent = mpScene->CreateAgent(name, kind);
        Put<Handle<Font>>(agent->GetAgentProps(), "Text Font", mFont);
        return agent;
    }
    template <class T>
    static void Put(PropertySet* props, const char* key, const T& value) {
        props->SetKeyValue<T>(Symbol(key), value);
        PropertySet::UpdatePropertyChanges();
    }
    static RenderObject_Text2* TextOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<RenderObject_Text2>(Symbol(), false);
    }
    RenderFrameUpdateList& List() {
        mpList = std::make_unique<RenderFrameUpdateList>(mHeap, 1);
        return *mpList;
    }
    // Builds and answers the element count of each geometry.
    std::vector<int> Build(RenderObject_Text2& text) {
        text.CreateTextGeometry(List());
        std::vector<int> counts;
        if (text.mpGeometryGroup != nullptr)
            for (const TextGeometry* g : text.mpGeometryGroup->mGeometries) counts.push_back(g->mElementCount);
        return counts;
    }

    Handle<PropertySet> mText2Module;
    Handle<PropertySet> mTextModule;
    Handle<Font> mFont;
    Scene* mpScene = nullptr;
    LinearHeap mHeap{8 << 20};
    std::unique_ptr<RenderFrameUpdateList> mpList;
    bool mSavedFix = false;
};

TEST_F(Text2Objects, ModuleDefaultsAndSetUp) {
    PropertySet* d = SetOf(mText2Module);
    EXPECT_EQ(d->GetNumKeys(false), 42);
    const EnumHTextAlignmentType* h = d->GetKeyValuePtr<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"));
    const EnumVTextAlignmentType* v = d->GetKeyValuePtr<EnumVTextAlignmentType>(Symbol("Text Alignment Vertical"));
    const EnumTextOrientationType* o = d->GetKeyValuePtr<EnumTextOrientationType>(Symbol("Text Orientation"));
    ASSERT_TRUE(h != nullptr && v != nullptr && o != nullptr);
    EXPECT_EQ(h->mVal, 1);
    EXPECT_EQ(v->mVal, 2);
    EXPECT_EQ(o->mVal, 0);
    const Vector2* reference = d->GetKeyValuePtr<Vector2>(Symbol("Text Reference Screen Size"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->y, 600.0f);

    // An agent inheriting both text modules gets both objects, with the module's values; set up twice, one.
    Ptr<Agent> agent = MakeAgent("Sign", true);
    RenderObject_Text2* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(agent->GetNode()->GetObjData<RenderObject_Text>(Symbol(), false), nullptr);
    EXPECT_TRUE(text->mbDoubleSided);
    EXPECT_EQ(text->mPixelsPerWorldUnit, 100.0f);
    EXPECT_EQ(text->mExtrudeX, 2.0f);
    EXPECT_EQ(text->mRefScreenSize.y, 600.0f);
    EXPECT_EQ(uint32_t(text->mFlags.mFlags), uint32_t(RenderObject_Text2::eLeft | RenderObject_Text2::eMiddle |
                                                      RenderObject_Text2::eScreen));
    EXPECT_FALSE(Text2::OnSetupAgent(agent, mText2Module));
    EXPECT_EQ(TextOf(agent), text);
    Ptr<Agent> plain = mpScene->CreateAgent("Rock", Cached("plain_kind2.prop"));
    EXPECT_EQ(TextOf(plain), nullptr);
}

TEST_F(Text2Objects, KeysReachTheDocumentAndTheRebuildRules) {
    Ptr<Agent> agent = MakeAgent("Sign");
    RenderObject_Text2* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    PropertySet* props = agent->GetAgentProps();
    Put<String>(props, "Text String", String("Hello"));
    text->CreateTextGeometry(List());
    ASSERT_FALSE(text->mbRebuildGeometry);
    TextDocument& doc = *text->mpDocument;
    const struct {
        const char* mpKey;
        float mValue;
        bool mbRebuild;
        float (*mpRead)(RenderObject_Text2&);
        float mExpected;
    } floats[] = {
        {"Text Shadow Height", 0.05f, false, [](RenderObject_Text2& t) { return t.mpDocument->mShadowHeight; }, 0.0f},
        {"Text Shadow Height", 0.1f, true, [](RenderObject_Text2& t) { return t.mpDocument->mShadowHeight; }, 0.1f},
        {"Text Extrude X", -5.0f, true, [](RenderObject_Text2& t) { return t.mExtrudeX; }, 0.0f},
        {"Text Width", 4.0f, true, [](RenderObject_Text2& t) { return t.mpDocument->mWidth; }, 400.0f},
        {"Text Min Width", 2.0f, true, [](RenderObject_Text2& t) { return t.mMinWidth; }, 200.0f},
        {"Text Scale", 3.0f, false, [](RenderObject_Text2& t) { return t.mScale; }, 3.0f},
        {"Text Alpha Multiply", 0.5f, false, [](RenderObject_Text2& t) { return t.mTextAlphaScale; }, 0.5f},
    };
    for (const auto& c : floats) {
        text->mbRebuildGeometry = false;
        Put<float>(props, c.mpKey, c.mValue);
        EXPECT_EQ(c.mpRead(*text), c.mExpected) << c.mpKey << " " << c.mValue;
        EXPECT_EQ(text->mbRebuildGeometry, c.mbRebuild) << c.mpKey << " " << c.mValue;
    }
    EXPECT_TRUE(text->HasFlag(RenderObject_Text2::eShadow));  // 0.1 sets it (0.05 cleared it before)

    // Alignment: Centered from Left Justified invalidates (0 -> 1) and rebuilds; again, nothing.
    doc.RegenerateIfNeeded();
    text->mbRebuildGeometry = false;
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    Put<EnumHTextAlignmentType>(props, "Text Alignment Horizontal", centred);
    EXPECT_EQ(doc.mHAlign, int(TextDocument::eCentered));
    EXPECT_FALSE(doc.mbValid);
    EXPECT_TRUE(text->mbRebuildGeometry);
    doc.RegenerateIfNeeded();
    text->mbRebuildGeometry = false;
    Put<EnumHTextAlignmentType>(props, "Text Alignment Horizontal", centred);
    EXPECT_TRUE(doc.mbValid);
    EXPECT_FALSE(text->mbRebuildGeometry);

    // Stored-only settings; a text colour unlike the document's rebuilds.
    EnumTextOrientationType world;
    world.mVal = 2;
    Put<EnumTextOrientationType>(props, "Text Orientation", world);
    Put<bool>(props, "Text Confine", true);
    Vector3 offset(1.0f, 2.0f, 3.0f);
    Put<Vector3>(props, "Text Offset", offset);
    EXPECT_TRUE(text->HasFlag(RenderObject_Text2::eWorldXYZ));
    EXPECT_TRUE(text->HasFlag(RenderObject_Text2::eConfine));
    EXPECT_FALSE(text->HasFlag(RenderObject_Text2::eScreen));
    EXPECT_EQ(text->mOffset.z, 3.0f);
    EXPECT_FALSE(text->mbRebuildGeometry);
    Put<Color>(props, "Text Color", Color(1.0f, 1.0f, 1.0f, 0.5f));
    EXPECT_TRUE(text->mbRebuildGeometry);
    EXPECT_EQ(text->mColor.a, 0.5f);
}

TEST_F(Text2Objects, PagesAndTheReveal) {
    Ptr<Agent> agent = MakeAgent("Sign");
    RenderObject_Text2* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    PropertySet* props = agent->GetAgentProps();
    Put<String>(props, "Text String", String("abcdefghij"));
    text->CreateTextGeometry(List());
    // Percent and speed: 0.5 at 1 -> 5 of 10; at 2 -> 10; 0.3 at 2 -> 6.
    const struct {
        float mPercent, mSpeed;
        int mEnd;
    } reveal[] = {{0.5f, 1.0f, 5}, {0.5f, 2.0f, 10}, {0.3f, 2.0f, 6}, {1.0f, 1.0f, 10}, {0.0f, 1.0f, 0}};
    for (const auto& c : reveal) {
        text->SetPercentToDisplay(c.mPercent);
        text->SetPlaybackSpeed(c.mSpeed);
        int first = -1, end = -1;
        text->GetRevealRange(first, end);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(end, c.mEnd) << c.mPercent << " " << c.mSpeed;
    }
    text->SetPercentToDisplay(1.0f);
    text->SetPlaybackSpeed(1.0f);

    // Without a controller the page on show is 0: SetDisplayedPage(1) asks for a build that shows page 0.
    Put<int32_t>(props, "Text Max Lines To Display", 1);
    Put<String>(props, "Text String", String("one\ntwo\nthree"));
    text->CreateTextGeometry(List());
    ASSERT_EQ(text->GetNumPages(), 3);
    EXPECT_EQ(text->GetNumLines(), 3);
    text->SetDisplayedPage(1);
    EXPECT_EQ(text->mDisplayedPage, 1);
    EXPECT_TRUE(text->mbRebuildGeometry);
    text->CreateTextGeometry(List());
    EXPECT_EQ(text->mDisplayedPage, 0);
    text->SetDisplayedPage(7);  // outside the document
    EXPECT_EQ(text->mDisplayedPage, 0);

    // A 10 s controller shows everything from 9.25 s; a 0.5 s one always.
    Ptr<PlaybackController> controller(new PlaybackController());
    text->SetPlaybackController(controller);
    controller->mLength = 10.0f;
    controller->mCachedTime = 9.25f;
    EXPECT_EQ(text->GetPercentToDisplay(), 1.0f);
    EXPECT_EQ(text->GetDisplayedPageForPlaybackController(), 2);
    controller->mCachedTime = 0.0f;
    EXPECT_EQ(text->GetDisplayedPageForPlaybackController(), 0);
    controller->mLength = 0.5f;
    EXPECT_EQ(text->GetPercentToDisplay(), 1.0f);

    // Advancing puts the top controller at the next page's start.
    controller->mLength = 10.75f;
    controller->mCachedTime = 0.0f;
    text->CreateTextGeometry(List());
    ASSERT_EQ(text->mDisplayedPage, 0);
    EXPECT_TRUE(text->AdvanceDisplayedPage());
    EXPECT_EQ(text->GetDisplayedPageForPlaybackController(), 1);
    EXPECT_TRUE(controller->mFlags.mFlags & 0x2000000);
    text->SetPlaybackController(nullptr);
    EXPECT_FALSE(text->AdvanceDisplayedPage());

    // An empty document reveals nothing and divides by nothing.
    Put<String>(props, "Text String", String());
    text->SetPercentToDisplay(0.5f);
    text->CreateTextGeometry(List());
    int first = -1, end = -1;
    text->GetRevealRange(first, end);
    EXPECT_EQ(end - first, 0);
}

TEST_F(Text2Objects, GeometryChunksStayWithin16BitRanges) {
    Ptr<Agent> agent = MakeAgent("Sign");
    RenderObject_Text2* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    PropertySet* props = agent->GetAgentProps();
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += std::string(100, 'x') + (i + 1 < 60 ? "\n" : "");
    Put<String>(props, "Text String", String(lines.c_str()));
    EXPECT_EQ(Build(*text), (std::vector<int>{5400, 600}));

    // One line of 12,000 elements: cut at 5451, the quads within 16-bit indices.
    Put<String>(props, "Text String", String(std::string(12000, 'y').c_str()));
    const std::vector<int> counts = Build(*text);
    int total = 0;
    for (int n : counts) {
        EXPECT_LE(n, RenderObject_Text2::kMaxElementsPerGeometry);
        total += n;
    }
    EXPECT_EQ(total, 12000);
    for (const TextGeometry* g : text->mpGeometryGroup->mGeometries) EXPECT_LE(g->mVertexCapacity / 4 * 6, 65535);
    EXPECT_EQ(text->mBoundsMax.x, 120000.0f);  // the pen runs on across chunks
}

TEST_F(Text2Objects, BuildsOnlyWhenAskedAndTheLeadingFixRebuildsAll) {
    Ptr<Agent> a = MakeAgent("SignA");
    Ptr<Agent> b = MakeAgent("SignB");
    RenderObject_Text2* ta = TextOf(a);
    RenderObject_Text2* tb = TextOf(b);
    ASSERT_TRUE(ta != nullptr && tb != nullptr);
    Put<String>(a->GetAgentProps(), "Text String", String("abc"));
    ta->CreateTextGeometry(List());
    tb->CreateTextGeometry(List());
    const TextGeometryGroup* group = ta->mpGeometryGroup;
    alignas(8) const char unread[8] = {};  // the object does not read the preparation arguments
    ta->PrepareToRender(*reinterpret_cast<const PrepareToRenderParameters*>(unread));  // nothing changed: no build
    EXPECT_EQ(ta->mpGeometryGroup, group);

    // Measuring another text leaves the document as it was and asks the next draw to rebuild.
    Vector2 lo, hi;
    ta->GetLocalRenderExtents(String("abcdef"), lo, hi);
    EXPECT_EQ(ta->mpDocument->mText, String("abc"));
    EXPECT_TRUE(ta->mbRebuildGeometry);

    // "WorldXYZ" at 100 pixels per unit: 200 layout units are 2 world units.
    ta->CreateTextGeometry(List());
    ta->mBoundsMin = Vector2(0.0f, -20.0f);
    ta->mBoundsMax = Vector2(200.0f, 0.0f);
    EnumTextOrientationType world;
    world.mVal = 2;
    ta->SetOrientationMode(world);
    ta->GetLocalRenderExtents(lo, hi);
    EXPECT_FLOAT_EQ(hi.x - lo.x, 2.0f);
    EXPECT_FLOAT_EQ(hi.y - lo.y, 0.2f);

    ta->mbRebuildGeometry = tb->mbRebuildGeometry = false;
    RenderDevice::mRenderPrefs.SetTextLeadingFix(!RenderDevice::mRenderPrefs.mbTextLeadingFix);
    EXPECT_TRUE(ta->mbRebuildGeometry);
    EXPECT_TRUE(tb->mbRebuildGeometry);
    EXPECT_FALSE(ta->mpDocument->mbValid);
}
