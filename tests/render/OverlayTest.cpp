// The overlay resource (its stored types, defaults, stored form and handle) and overlay instances: objects
// built from the resource, animated by the chore's "Overlay - ..." values, timed by the minimum display time
// and bumps, and drawn through recorded 2D draws (the draws themselves are the render utility's).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "dialog/Dlg.h"
#include "font/Font.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "particles/runtime/ParticleSprite.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderOverlay.h"
#include "render/RenderThread.h"
#include "render/ZqEffectParameterType.h"
#include "render/RenderUtility.h"
#include "render/ZqOverlayInstance.h"
#include "render/ZqTexture.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

template <class T>
MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// Writes the value through its stored form and reads it into `out`; the read's result.
template <class T>
MetaOpResult RoundTrip(T& value, T& out) {
    MetaStream write;
    if (!write.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return eMetaOpResultFailure;
    if (PerformMetaOperation(&value, TypeOf<T>(), nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                             &write) != eMetaOpResultSuccess)
        return eMetaOpResultFailure;
    Ptr<DataStream> file = write.CloseAndDetachStream();
    MetaStream read;
    if (!file || !read.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    return PerformMetaOperation(&out, TypeOf<T>(), nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, &read);
}

std::vector<std::string> MemberNames(const MetaClassDescription* type) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    return names;
}

// What the objects drew.
struct Draw {
    char mKind;  // 'B' billboard, 'S' string, 'G' background
    Vector2 mPosition, mSize, mUVOffset, mUVScale;
    float mAngle = 0.0f;
    Color mColor;
    std::string mText;
    int32_t mBlendMode = 0;
    const void* mpResource = nullptr;  // texture or font
};
std::vector<Draw> gDraws;

const ZqOverlayDraws kRecordingDraws{
    [](RenderViewPass&, const RenderPrimitiveParams2D& p, const Vector2& position, const Vector2& size, float angle) {
        gDraws.push_back({'B', position, size, p.mUVOffset, p.mUVScale, angle, p.mColor, {}, p.mBlendMode, p.mpTexture});
    },
    [](RenderViewPass&, const RenderPrimitiveParams2D& p, const Vector2& position, const String& text) {
        gDraws.push_back({'S', position, {}, {}, {}, 0.0f, p.mColor, text.c_str(), p.mBlendMode, p.mpFont});
    },
    [](RenderViewPass&, const RenderPrimitiveParams2D& p, bool, bool) {
        gDraws.push_back({'G', {}, {}, {}, {}, 0.0f, p.mColor, {}, p.mBlendMode, p.mpTexture});
    }};

// Sprite sheets as the particle side would describe them, by sprite.
std::map<const ParticleSprite*, ZqOverlaySpriteSheet> gSheets;
bool DescribeSheet(ParticleSprite& sprite, ZqOverlaySpriteSheet& sheet) {
    auto found = gSheets.find(&sprite);
    if (found == gSheets.end()) return false;
    sheet = found->second;
    return true;
}

std::map<std::string, std::string> gDialogLines;
bool DialogLine(const Handle<Dlg>&, const Symbol& node, String& text) {
    for (const auto& [name, line] : gDialogLines)
        if (Symbol(name.c_str()) == node) {
            text = line.c_str();
            return true;
        }
    return false;
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        Animation::Initialize();
        ZqOverlayDraws::sDraws = kRecordingDraws;
        mSavedSheets = ZqOverlayInstance::sSpriteSheets;
        ZqOverlayInstance::sSpriteSheets.mpDescribe = &DescribeSheet;
        ZqOverlayInstance::spDialogText = &DialogLine;
        mSavedWidth = RenderDevice::mDeviceWidth;
        mSavedHeight = RenderDevice::mDeviceHeight;
        RenderDevice::mDeviceWidth = 800;
        RenderDevice::mDeviceHeight = 600;
    }
    void TearDown() override {
        for (ZqOverlayInstance* instance : mInstances) delete instance;
        mInstances.clear();
        gDraws.clear();
        gSheets.clear();
        gDialogLines.clear();
        ZqOverlayDraws::sDraws = ZqOverlayDraws::kDefaults;
        ZqOverlayInstance::sSpriteSheets = mSavedSheets;
        ZqOverlayInstance::spDialogText = mSavedDialogText;
        RenderDevice::mDeviceWidth = mSavedWidth;
        RenderDevice::mDeviceHeight = mSavedHeight;
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
        ResourceFinder::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }

    // A new object of the type in the cache under the name; the cache owns it.
    template <class T>
    T* Cached(const char* name, Handle<T>* handle = nullptr) {
        auto* object = static_cast<T*>(TypeOf<T>()->New());
        Handle<T> held(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object,
                                                                           TypeOf<T>()));
        if (handle != nullptr) *handle = held;
        return object;
    }
    template <class T>
    static Handle<T> Named(const char* name) {
        Handle<T> handle;
        handle = Symbol(name);
        return handle;
    }

    // A sprite sheet of `across` x `down` frames with the animations given as (name, start, count).
    ParticleSprite* Sheet(const char* name, int across, int down,
                          std::initializer_list<ZqOverlaySpriteSheet::Animation> animations) {
        ParticleSprite* sprite = Cached<ParticleSprite>(name);
        ZqOverlaySpriteSheet& sheet = gSheets[sprite];
        sheet.mhTexture = Named<ZqTexture>("sheet.d3dtx");
        sheet.mTextureX = across;
        sheet.mTextureY = down;
        sheet.mSpriteSize = Vector2(0.25f, 0.5f);
        sheet.mBlendMode = eBlendMode_Add;
        sheet.mAnimations = animations;
        return sprite;
    }
    ZqOverlayObjectData_Sprite* AddSprite(ZqOverlayData& data, const char* name, const char* sprite,
                                          const char* animation = "", uint32_t flags = 0) {
        ZqOverlayObjectData_Sprite* object = data.mSpriteObjects.Push_Back();
        object->mName = Symbol(name);
        object->mParams.mhSprite = Named<ParticleSprite>(sprite);
        object->mParams.mAnimation = Symbol(animation);
        object->mParams.mFlags.mFlags = static_cast<int32_t>(flags);
        return object;
    }

    // Creates and locks an instance of the overlay, shown.
    ZqOverlayInstance* Shown(const char* name) {
        ZqOverlayInstance* instance = ZqOverlayInstance::Create(Named<ZqOverlayData>(name));
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr) return nullptr;
        mInstances.push_back(instance);
        instance->LockResources();
        instance->SetVisible(true);
        return instance;
    }
    void Update(ZqOverlayInstance* instance, float step, float objectAlpha = 1.0f, float backgroundAlpha = 1.0f) {
        gDraws.clear();
        instance->UpdateRenderThread(mPass, ZqOverlayRenderParams{step, objectAlpha, backgroundAlpha});
    }

    std::vector<ZqOverlayInstance*> mInstances;
    LinearHeap mHeap{4096};
    RenderViewPass mPass{mHeap};
    int32_t mSavedWidth = 0, mSavedHeight = 0;
    ZqOverlayDialogText mSavedDialogText = ZqOverlayInstance::spDialogText;
    ZqOverlaySpriteSheets mSavedSheets;
};

// ---- The resource ----------------------------------------------------------------------------------------

TEST_F(OverlayTest, NewObjectsHoldTheDefaults) {
    auto* data = static_cast<ZqOverlayData*>(TypeOf<ZqOverlayData>()->New());
    EXPECT_TRUE(data->mName.empty());
    EXPECT_EQ(data->mSpriteObjects.GetSize(), 0);
    EXPECT_EQ(data->mTextObjects.GetSize(), 0);
    EXPECT_TRUE(data->mParams.mhBackgroundTexture.IsEmpty());
    EXPECT_TRUE(data->mParams.mhChore.IsEmpty());
    EXPECT_EQ(data->mParams.mMinDisplayTime, 0.0f);
    EXPECT_EQ(data->mParams.mFadeTime, 0.5f);
    TypeOf<ZqOverlayData>()->Delete(data);

    auto* sprite = static_cast<ZqOverlayObjectData_Sprite*>(TypeOf<ZqOverlayObjectData_Sprite>()->New());
    EXPECT_EQ(sprite->mParams.mSize.x, 1.0f);
    EXPECT_EQ(sprite->mParams.mSize.y, 1.0f);
    EXPECT_EQ(sprite->mParams.mAnimationSpeed, 1.0f);
    EXPECT_EQ(sprite->mParams.mFlags.mFlags, 0);
    EXPECT_EQ(sprite->mParams.mInitialPosition.x, 0.0f);
    TypeOf<ZqOverlayObjectData_Sprite>()->Delete(sprite);

    auto* text = static_cast<ZqOverlayObjectData_Text*>(TypeOf<ZqOverlayObjectData_Text>()->New());
    EXPECT_TRUE(text->mParams.mhFont.IsEmpty() && text->mParams.mhDlg.IsEmpty() && text->mParams.mText.empty());
    EXPECT_EQ(text->mParams.mDlgNodeName, Symbol());
    TypeOf<ZqOverlayObjectData_Text>()->Delete(text);
}

TEST_F(OverlayTest, MembersAreListedInStoredOrder) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(MemberNames(TypeOf<ZqOverlayData>()), (Names{"mName", "mSpriteObjects", "mTextObjects", "mParams"}));
    EXPECT_EQ(MemberNames(TypeOf<ZqOverlayParams>()),
              (Names{"mhBackgroundTexture", "mhChore", "mMinDisplayTime", "mFadeTime"}));
    EXPECT_EQ(MemberNames(TypeOf<ZqOverlaySpriteParams>()),
              (Names{"mhSprite", "mInitialPosition", "mSize", "mAnimation", "mAnimationSpeed", "mFlags"}));
    EXPECT_EQ(MemberNames(TypeOf<ZqOverlayTextParams>()),
              (Names{"mhFont", "mhDlg", "mDlgNodeName", "mText", "mInitialPosition"}));
    EXPECT_EQ(MemberNames(TypeOf<ZqOverlayObjectData_Text>()), (Names{"mName", "mParams"}));
    // The font handle is the font's own description.
    EXPECT_EQ(TypeOf<ZqOverlayTextParams>()->mpFirstMember->mpMemberType, TypeOf<Handle<Font>>());
    EXPECT_STREQ(TypeOf<ZqOverlayData>()->mpExtension, "overlay");
}

TEST_F(OverlayTest, AnOverlayReadsBackAsWritten) {
    ZqOverlayData data;
    data.mName = "loading.overlay";
    data.mParams.mhBackgroundTexture = Named<ZqTexture>("back.d3dtx");
    data.mParams.mhChore = Named<Chore>("spin.chore");
    data.mParams.mMinDisplayTime = 2.0f;
    data.mParams.mFadeTime = 0.25f;
    ZqOverlayObjectData_Sprite* sprite = AddSprite(data, "spinner", "spin.sprite", "turn",
                                                   ZqOverlaySpriteParams::eOverlaySprite_AnimationLoop);
    sprite->mParams.mSize = Vector2(0.5f, 2.0f);
    ZqOverlayObjectData_Text* text = data.mTextObjects.Push_Back();
    text->mName = Symbol("caption");
    text->mParams.mhFont = Named<Font>("big.font");
    text->mParams.mText = "Loading";
    text->mParams.mInitialPosition = Vector2(0.1f, 0.9f);

    ZqOverlayData copy;
    ASSERT_EQ(RoundTrip(data, copy), eMetaOpResultSuccess);
    EXPECT_EQ(copy.mName, "loading.overlay");
    EXPECT_EQ(copy.mParams.mhBackgroundTexture.GetObjectName(), Symbol("back.d3dtx"));
    EXPECT_EQ(copy.mParams.mhChore.GetObjectName(), Symbol("spin.chore"));
    EXPECT_EQ(copy.mParams.mMinDisplayTime, 2.0f);
    EXPECT_EQ(copy.mParams.mFadeTime, 0.25f);
    ASSERT_EQ(copy.mSpriteObjects.GetSize(), 1);
    EXPECT_EQ(copy.mSpriteObjects[0].mName, Symbol("spinner"));
    EXPECT_EQ(copy.mSpriteObjects[0].mParams.mhSprite.GetObjectName(), Symbol("spin.sprite"));
    EXPECT_EQ(copy.mSpriteObjects[0].mParams.mAnimation, Symbol("turn"));
    EXPECT_EQ(copy.mSpriteObjects[0].mParams.mSize.y, 2.0f);
    EXPECT_EQ(copy.mSpriteObjects[0].mParams.mFlags.mFlags, 1);
    ASSERT_EQ(copy.mTextObjects.GetSize(), 1);
    EXPECT_EQ(copy.mTextObjects[0].mParams.mhFont.GetObjectName(), Symbol("big.font"));
    EXPECT_EQ(copy.mTextObjects[0].mParams.mText, "Loading");
    EXPECT_EQ(copy.mTextObjects[0].mParams.mInitialPosition.y, 0.9f);
}

TEST_F(OverlayTest, TheHandleKeepsItsNameWhenTheStoredSymbolIsZeroAndTakesTheExtensionFromText) {
    Handle<ZqOverlayData> empty;
    Handle<ZqOverlayData> kept = Named<ZqOverlayData>("kept.overlay");
    ASSERT_EQ(RoundTrip(empty, kept), eMetaOpResultSuccess);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.overlay"));

    Handle<ZqOverlayData> fromText;
    String text("loading");
    EXPECT_EQ(PerformMetaOperation(&fromText, TypeOf<Handle<ZqOverlayData>>(), nullptr, eMetaOpFromString,
                                   &Meta::MetaOperation_FromString, &text),
              eMetaOpResultSuccess);
    EXPECT_EQ(fromText.GetObjectName(), Symbol("loading.overlay"));
}

TEST_F(OverlayTest, NamingTheResourceSetsItsName) {
    ZqOverlayData data;
    String name("save.overlay");
    EXPECT_EQ(PerformMetaOperation(&data, TypeOf<ZqOverlayData>(), nullptr, eMetaOpSetObjectName, nullptr, &name),
              eMetaOpResultSuccess);
    EXPECT_EQ(data.mName, "save.overlay");
}

// ---- Instances ------------------------------------------------------------------------------------------

TEST_F(OverlayTest, OnlyObjectsWhoseResourceLoadsAreBuiltInDrawingOrder) {
    EXPECT_EQ(ZqOverlayInstance::Create(Handle<ZqOverlayData>()), nullptr);
    EXPECT_EQ(ZqOverlayInstance::Create(Named<ZqOverlayData>("absent.overlay")), nullptr);

    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    data->mParams.mhBackgroundTexture = Named<ZqTexture>("absent.d3dtx");
    Sheet("spin.sprite", 1, 1, {});
    AddSprite(*data, "gone", "absent.sprite");
    AddSprite(*data, "spinner", "spin.sprite");
    ZqOverlayObjectData_Text* text = data->mTextObjects.Push_Back();
    text->mName = Symbol("caption");
    text->mParams.mhFont = Named<Font>("absent.font");
    ZqOverlayInstance* instance = Shown("a.overlay");
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->HasBackground());
    ASSERT_EQ(instance->GetObjectCount(), 1);
    EXPECT_EQ(instance->GetFirstObject()->mName, Symbol("spinner"));
    EXPECT_EQ(instance->GetName(), Symbol("a.overlay"));

    // With the texture and the font there, the background comes first and the text last.
    Cached<ZqTexture>("back.d3dtx");
    Cached<Font>("big.font");
    data->mParams.mhBackgroundTexture = Named<ZqTexture>("back.d3dtx");
    text->mParams.mhFont = Named<Font>("big.font");
    instance = Shown("a.overlay");
    ASSERT_EQ(instance->GetObjectCount(), 3);
    EXPECT_TRUE(instance->HasBackground());
    const ZqOverlayObject* object = instance->GetFirstObject();
    EXPECT_EQ(object->mKind, ZqOverlayObject::eKind_Background);
    EXPECT_EQ(object->mName, Symbol("Background"));
    EXPECT_EQ(object->mpNext->mKind, ZqOverlayObject::eKind_Sprite);
    EXPECT_EQ(object->mpNext->mpNext->mKind, ZqOverlayObject::eKind_Text);
}

TEST_F(OverlayTest, TheChoresValueMovesTheSpriteAtTimeModuloTheChoreLength) {
    Handle<Chore> choreHandle;
    Chore* chore = Cached<Chore>("spin.chore", &choreHandle);
    chore->SetHandle(choreHandle);
    chore->mLength = 2.0f;
    chore->AddAgent("spinner");
    const int resource = chore->AddResource(Symbol("spinner"), TypeOf<PropertySet>(), 0);
    auto* path = new KeyframedValue<Vector3>();
    path->mName = ZqOverlayInstance::kPropKeyPosition;
    path->SetType(AnimationValueInterfaceBase::eTypeProperty);
    for (const auto& [time, x] : {std::pair{0.0f, 0.0f}, std::pair{2.0f, 1.0f}}) {
        auto* sample = path->mSamples.Push_Back();
        sample->mTime = time;
        sample->mValue = Vector3(x, 0.5f * x, 0.0f);
        sample->mTangentMode = eTangentKnot;
    }
    path->Update();
    chore->GetResource(resource)->GetControlAnimation()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(path));

    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    data->mParams.mhChore = choreHandle;
    Sheet("spin.sprite", 1, 1, {{Symbol("turn"), 0, 1}});
    AddSprite(*data, "spinner", "spin.sprite");
    ZqOverlayInstance* instance = Shown("a.overlay");
    ASSERT_NE(instance->GetFirstObject()->mpValues[ZqOverlayObject::eValue_Position], nullptr);
    EXPECT_EQ(instance->GetFirstObject()->mpValues[ZqOverlayObject::eValue_Color], nullptr);
    EXPECT_EQ(instance->GetChoreLength(), 2.0f);

    Update(instance, 2.5f);  // t = 0.5
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_NEAR(gDraws[0].mPosition.x, 0.25f, 1e-5f);
    EXPECT_NEAR(gDraws[0].mPosition.y, 0.125f, 1e-5f);
    // The sprite's size: the screen, the sheet's frame size and the object's size.
    EXPECT_FLOAT_EQ(gDraws[0].mSize.x, 800 * 0.25f);
    EXPECT_FLOAT_EQ(gDraws[0].mSize.y, 600 * 0.5f);
    EXPECT_EQ(gDraws[0].mBlendMode, eBlendMode_Add);

    // Unlocked, the values are forgotten and the sprite stays where it was.
    instance->UnlockResources();
    EXPECT_EQ(instance->GetFirstObject()->mpValues[ZqOverlayObject::eValue_Position], nullptr);
}

TEST_F(OverlayTest, SpriteFramesFollowTheAnimationAndTheSheet) {
    struct Case {
        const char* mName;
        int mAcross, mDown;
        const char* mAnimation;
        uint32_t mFlags;
        float mTime;
        int mFrame;  // -1: nothing drawn
    };
    const Case cases[] = {
        {"unknown animation plays the first", 4, 2, "missing", 0, 1.0f, 1},
        {"named animation from its start", 4, 2, "second", 0, 1.0f, 5},
        {"non-looping holds the last frame", 4, 2, "second", 0, 9.0f, 6},
        {"looping wraps", 4, 2, "second", ZqOverlaySpriteParams::eOverlaySprite_AnimationLoop, 4.0f, 5},
        {"no frames", 4, 2, "empty", 0, 1.0f, -1},
        {"zero-size sheet", 0, 2, "second", 0, 1.0f, -1},
    };
    ParticleSprite* sheet =
        Sheet("s.sprite", 4, 2, {{Symbol("first"), 0, 4}, {Symbol("second"), 4, 3}, {Symbol("empty"), 0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        gSheets[sheet].mTextureX = c.mAcross;
        gSheets[sheet].mTextureY = c.mDown;
        ZqOverlaySpriteParams params;
        params.mhSprite = Named<ParticleSprite>("s.sprite");
        params.mAnimation = Symbol(c.mAnimation);
        params.mFlags.mFlags = static_cast<int32_t>(c.mFlags);
        ZqOverlayObject_Sprite sprite(Symbol("s"), params);
        sprite.LockResources();
        int32_t frame = -1;
        Vector2 offset, scale;
        const bool shown = sprite.GetFrame(c.mTime, frame, offset, scale);
        EXPECT_EQ(shown ? frame : -1, c.mFrame);
        if (c.mFrame == 5) {
            // Frame 5 of a 4 x 2 sheet: (0.25, 0.5) to (0.5, 1.0).
            EXPECT_FLOAT_EQ(offset.x, 0.25f);
            EXPECT_FLOAT_EQ(offset.y, 0.5f);
            EXPECT_FLOAT_EQ(offset.x + scale.x, 0.5f);
            EXPECT_FLOAT_EQ(offset.y + scale.y, 1.0f);
        }
    }
}

TEST_F(OverlayTest, WithoutSpriteSheetsSpritesDrawNothing) {
    ZqOverlayInstance::sSpriteSheets = ZqOverlaySpriteSheets();
    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    Cached<ParticleSprite>("s.sprite");
    AddSprite(*data, "s", "s.sprite");
    ZqOverlayInstance* instance = Shown("a.overlay");
    ASSERT_EQ(instance->GetObjectCount(), 1);
    Update(instance, 0.1f);
    EXPECT_TRUE(gDraws.empty());
}

TEST_F(OverlayTest, LiteralTextBeatsTheDialogLine) {
    gDialogLines["loading_line"] = "From the dialog";
    Cached<Font>("big.font");
    Cached<Dlg>("lines.dlog");
    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    for (const char* literal : {"Literal", ""}) {
        ZqOverlayObjectData_Text* text = data->mTextObjects.Push_Back();
        text->mParams.mhFont = Named<Font>("big.font");
        text->mParams.mhDlg = Named<Dlg>("lines.dlog");
        text->mParams.mDlgNodeName = Symbol("loading_line");
        text->mParams.mText = literal;
        text->mParams.mInitialPosition = Vector2(0.1f, 0.2f);
    }
    ZqOverlayInstance* instance = Shown("a.overlay");
    Update(instance, 0.1f);
    ASSERT_EQ(gDraws.size(), 2u);
    EXPECT_EQ(gDraws[0].mText, "Literal");
    EXPECT_EQ(gDraws[1].mText, "From the dialog");
    EXPECT_EQ(gDraws[0].mBlendMode, eBlendMode_Alpha);
    EXPECT_EQ(gDraws[0].mpResource, Named<Font>("big.font").GetObject());
    EXPECT_FLOAT_EQ(gDraws[0].mPosition.y, 0.2f);
}

TEST_F(OverlayTest, TheAlphaFactorsChooseWhatIsDrawn) {
    Cached<ZqTexture>("back.d3dtx");
    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    data->mParams.mhBackgroundTexture = Named<ZqTexture>("back.d3dtx");
    Sheet("s.sprite", 1, 1, {{Symbol("a"), 0, 1}});
    AddSprite(*data, "s", "s.sprite");
    ZqOverlayInstance* instance = Shown("a.overlay");
    Update(instance, 0.1f, 0.0f, 0.5f);
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_EQ(gDraws[0].mKind, 'G');
    // The background fades through black, opaque.
    EXPECT_FLOAT_EQ(gDraws[0].mColor.r, 0.5f);
    EXPECT_FLOAT_EQ(gDraws[0].mColor.a, 1.0f);
    EXPECT_EQ(gDraws[0].mBlendMode, eBlendMode_Normal);
    Update(instance, 0.1f, 1.0f, 0.0f);
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_EQ(gDraws[0].mKind, 'B');
}

TEST_F(OverlayTest, DisplayTimeCountsDownBumpsRaiseItAndHiddenInstancesStandStill) {
    ZqOverlayData* data = Cached<ZqOverlayData>("a.overlay");
    data->mParams.mMinDisplayTime = 0.5f;
    ZqOverlayInstance* instance = Shown("a.overlay");
    EXPECT_FLOAT_EQ(instance->GetRemainingDisplayTime(), 0.5f);
    instance->Bump(2.0f);
    EXPECT_FLOAT_EQ(instance->GetRemainingDisplayTime(), 2.0f);
    ZqOverlayInstance* other = Shown("a.overlay");
    other->Bump(0.1f);
    EXPECT_FLOAT_EQ(other->GetRemainingDisplayTime(), 0.5f);

    // Hidden, it draws out its time, then stands still.
    other->SetVisible(false);
    EXPECT_TRUE(other->IsRenderThreadActive());
    Update(other, 0.3f);
    EXPECT_FLOAT_EQ(other->GetTime(), 0.3f);
    Update(other, 0.3f);
    EXPECT_FALSE(other->IsRenderThreadActive());
    const float time = other->GetTime();
    Update(other, 0.3f);
    EXPECT_EQ(other->GetTime(), time);

    // A hidden instance with no time left bumped gets its minimum first; Hide ends everything at once.
    other->Bump(0.2f);
    EXPECT_FLOAT_EQ(other->GetRemainingDisplayTime(), 0.5f);
    other->Hide();
    EXPECT_FALSE(other->IsRenderThreadActive());

    ZqOverlayInstance* clone = ZqOverlayInstance::Clone(*instance);
    mInstances.push_back(clone);
    EXPECT_FLOAT_EQ(clone->GetRemainingDisplayTime(), 2.0f);
    EXPECT_TRUE(clone->IsVisible());
}

// ---- The runtime ----------------------------------------------------------------------------------------

// The render side driven from the test thread in time steps; each pass gets a fresh overlay frame.
class OverlayRuntimeTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        ZqEffectParameterUtil::Initialize();
        RenderOverlay::Initialize();
    }
    void TearDown() override {
        RenderOverlay::Shutdown();
        OverlayTest::TearDown();
    }
    // One render pass of `step` seconds; the result, and the passes pushed into the frame by name.
    int Pass(float step, float sinceMainFrame = 0.0f) {
        gDraws.clear();
        mPassNames.clear();
        LinearHeap heap(0x8000);
        ZqRenderTargetContext targets(heap);
        RenderFrameUpdateList list(heap, 2);
        RenderFrame frame(heap, 2, list);
        const int result = RenderOverlay::UpdateRenderThread(frame, targets, step, true, sinceMainFrame);
        for (RenderSceneView* view = frame.mViews.mpFirst; view != nullptr; view = view->mpNext)
            for (RenderViewEntry* e = view->mEntries.mpFirst; e != nullptr; e = e->mpNextEntry)
                if (e->mKind == RenderViewEntry::eKind_Pass)
                    mPassNames.push_back(std::string(view->mpName) + "/" + static_cast<RenderViewPass*>(e)->mpName);
        frame.Clear();
        return result;
    }
    // An overlay with a background (so that it can take the transition) and the given fade time.
    Handle<ZqOverlayData> WithBackground(const char* name, float fade) {
        Cached<ZqTexture>("back.d3dtx");
        Handle<ZqOverlayData> handle;
        ZqOverlayData* data = Cached<ZqOverlayData>(name, &handle);
        data->mParams.mhBackgroundTexture = Named<ZqTexture>("back.d3dtx");
        data->mParams.mFadeTime = fade;
        return handle;
    }
    std::vector<std::string> mPassNames;
};

TEST_F(OverlayRuntimeTest, WithoutTheServiceNothingIsPushedAndTheResultIsOne) {
    RenderOverlay::Shutdown();
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_TRUE(mPassNames.empty());
    RenderOverlay::ShowOverlay(WithBackground("a.overlay", 0.5f), eRenderOverlayShow_Immediate);
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(Named<ZqOverlayData>("a.overlay")));
}

TEST_F(OverlayRuntimeTest, HidingAnOverlayNeverShownCreatesNoEntry) {
    Handle<ZqOverlayData> overlay = WithBackground("a.overlay", 0.5f);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Hide);
    RenderOverlay::ShowOverlay(Named<ZqOverlayData>("missing.overlay"), eRenderOverlayShow_Immediate);
    EXPECT_EQ(RenderOverlay::GetState().mEntries, 0);
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(mPassNames, (std::vector<std::string>{"Progress Overlay/Overlay Pass"}));
}

TEST_F(OverlayRuntimeTest, TheTransitionFadesToBlackThenInAndOutAndAway) {
    Handle<ZqOverlayData> overlay = WithBackground("a.overlay", 0.5f);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    EXPECT_TRUE(RenderOverlay::IsOverlayShowing(overlay));
    struct Step {
        int mState;
        float mLevel;
        int mResult;
    };
    // Fade 0.5 s and steps of 0.125 s: the level moves by 0.25 per pass.
    auto Expect = [&](const std::vector<Step>& steps, const char* phase) {
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(Pass(0.125f), steps[i].mResult) << phase << " " << i;
            const RenderOverlay::State st = RenderOverlay::GetState();
            EXPECT_EQ(st.mTransitionState, steps[i].mState) << phase << " " << i;
            EXPECT_FLOAT_EQ(st.mTransitionLevel, steps[i].mLevel) << phase << " " << i;
        }
    };
    // The show takes effect in the first pass: state 1 at level 1 with the speed 2 per second.
    Expect({{1, 1.0f, 2}}, "show");
    EXPECT_FLOAT_EQ(RenderOverlay::GetState().mTransitionSpeed, 2.0f);
    Expect({{1, 0.75f, 2}, {1, 0.5f, 2}, {1, 0.25f, 2}, {2, 0.0f, 2}, {2, 0.25f, 2}, {2, 0.5f, 2}, {2, 0.75f, 2},
            {0, 1.0f, 2}, {0, 1.0f, 2}},
           "in");
    // The hide bumps the overlay by its fade time: it fades out over black and is given back as its time
    // runs out, in the last pass of state 3; black then fades away (alpha 1 - level) with no entry left.
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Hide);
    Expect({{3, 1.0f, 2}, {3, 0.75f, 2}, {3, 0.5f, 2}, {3, 0.25f, 2}}, "out");
    EXPECT_EQ(RenderOverlay::GetState().mReleased, 1);
    Expect({{4, 0.0f, 1}, {4, 0.25f, 1}, {4, 0.5f, 1}, {4, 0.75f, 1}}, "away");
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_EQ(gDraws[0].mKind, 'G');  // the black layer
    EXPECT_FLOAT_EQ(gDraws[0].mColor.a, 0.25f);
    Expect({{0, 1.0f, 1}}, "end");
    RenderOverlay::UpdateMainThread(false);
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(overlay));
    EXPECT_EQ(RenderOverlay::GetState().mIdle, 1);
    // No entry of that name was drawn as state 4 ended, so the name stays: showing it again with the
    // transition counts it as current and starts no fade.
    EXPECT_TRUE(RenderOverlay::GetState().mbHasTransitionOverlay);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    EXPECT_EQ(Pass(0.125f), 2);
    EXPECT_EQ(RenderOverlay::GetState().mTransitionState, 0);
}

TEST_F(OverlayRuntimeTest, AFadeBelowAMicrosecondEndsEachPhaseInOnePass) {
    Handle<ZqOverlayData> overlay = WithBackground("a.overlay", 0.0f);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    Pass(0.01f);
    EXPECT_FLOAT_EQ(RenderOverlay::GetState().mTransitionSpeed, 1000000.0f);
    Pass(0.01f);
    EXPECT_EQ(RenderOverlay::GetState().mTransitionState, 2);
    Pass(0.01f);
    EXPECT_EQ(RenderOverlay::GetState().mTransitionState, 0);
}

TEST_F(OverlayRuntimeTest, WithoutABackgroundTheOverlayShowsAtOnceWithoutTheFade) {
    Handle<ZqOverlayData> overlay;
    Cached<ZqOverlayData>("plain.overlay", &overlay);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(RenderOverlay::GetState().mTransitionState, 0);
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 1);
}

TEST_F(OverlayRuntimeTest, FourRenderedFramesAfterLoadingFinishedQueueTheHide) {
    Handle<ZqOverlayData> overlay;
    Cached<ZqOverlayData>("plain.overlay", &overlay);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Immediate);
    Pass(0.1f);
    RenderOverlay::HideOverlayOnLoadingFinished(overlay);
    for (int i = 0; i < 3; ++i) RenderOverlay::UpdateMainThread(true);
    for (int i = 0; i < 5; ++i) RenderOverlay::UpdateMainThread(false);  // passes without a frame do not count
    Pass(0.1f);
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 1);
    RenderOverlay::UpdateMainThread(true);
    Pass(0.1f);  // runs the hide: no display time left, the entry goes back
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 0);
    RenderOverlay::UpdateMainThread(true);
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(overlay));

    // A show in between cancels the countdown.
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Immediate);
    RenderOverlay::HideOverlayOnLoadingFinished(overlay);
    RenderOverlay::BumpOverlay(overlay, 0.0f);
    for (int i = 0; i < 6; ++i) RenderOverlay::UpdateMainThread(true);
    Pass(0.1f);
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 1);
}

TEST_F(OverlayRuntimeTest, AHitchArmedEntryStaysUntilDisarmedAndIsBumpedInStalls) {
    Handle<ZqOverlayData> overlay;
    Cached<ZqOverlayData>("plain.overlay", &overlay);
    RenderOverlay::BumpOverlayOnHitch(overlay, 1.0f);
    for (int i = 0; i < 6; ++i) Pass(0.25f, 0.5f);  // armed, not shown, kept
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 1);
    Pass(0.25f, 0.6f);  // more than 0.5 s since the last main frame: bumped for a second
    RenderOverlay::BumpOverlayOnHitch(overlay, 0.0f);
    Pass(0.25f);
    Pass(0.25f);
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 1);  // the bump's time runs out first
    Pass(0.25f);
    EXPECT_EQ(RenderOverlay::GetState().mRendering, 0);
    RenderOverlay::UpdateMainThread(false);
    EXPECT_FALSE(RenderOverlay::IsOverlayShowing(overlay));
}

TEST_F(OverlayRuntimeTest, DefaultOverlayBitsOutsideTheWordAreIgnored) {
    RenderOverlay::SetDefaultOverlayEnabled(RenderOverlayDefaultType(32), true);
    RenderOverlay::SetDefaultOverlayEnabled(RenderOverlayDefaultType(-1), true);
    RenderOverlay::ToggleDefaultOverlayEnabled(RenderOverlayDefaultType(40));
    EXPECT_EQ(RenderOverlay::GetState().mDefaultOverlays, 0u);
    Pass(0.1f);
    EXPECT_EQ(mPassNames, (std::vector<std::string>{"Progress Overlay/Overlay Pass"}));
    RenderOverlay::SetDefaultOverlayEnabled(RenderOverlayDefaultType(31), true);
    RenderOverlay::ToggleDefaultOverlayEnabled(RenderOverlayDefaultType(3));
    EXPECT_EQ(RenderOverlay::GetState().mDefaultOverlays, 0x80000008u);
    Pass(0.1f);
    EXPECT_EQ(mPassNames, (std::vector<std::string>{"Progress Overlay/Overlay Pass",
                                                    "Device Overlay/Default Overlay Pass"}));
}

// The render thread draws overlay passes while the main thread shuts the service down: a pass that runs is
// waited out, and no later pass touches the freed entries (AddressSanitizer and ThreadSanitizer judge).
// The state is read on one thread while the overlay passes change the transition on another: every read
// is a whole pass's copy, and the last read after the passes is what the last pass left. Run under the tsan
// preset as well.
TEST_F(OverlayRuntimeTest, TheStateReadWhileThePassesRunIsAPassesCopy) {
    Handle<ZqOverlayData> overlay = WithBackground("a.overlay", 0.5f);
    RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    // Steps of 0.01 s against a fade of 0.5 s: 50 passes to black, 50 back in, then the overlay stays.
    std::atomic<bool> done{false};
    std::thread passes([&] {
        for (int i = 0; i < 150; ++i) Pass(0.01f);
        done.store(true);
    });
    int reads = 0, outOfRange = 0;
    while (!done.load()) {
        const RenderOverlay::State st = RenderOverlay::GetState();
        if (st.mTransitionState < 0 || st.mTransitionState > 2 || st.mTransitionLevel < 0.0f ||
            st.mTransitionLevel > 1.0f || (st.mTransitionState != 0 && st.mTransitionSpeed != 2.0f))
            ++outOfRange;
        ++reads;
    }
    passes.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(outOfRange, 0);
    const RenderOverlay::State last = RenderOverlay::GetState();
    EXPECT_EQ(last.mTransitionState, 0);
    EXPECT_FLOAT_EQ(last.mTransitionLevel, 1.0f);
    EXPECT_TRUE(last.mbHasTransitionOverlay);
    EXPECT_EQ(last.mRendering, 1);
}

TEST_F(OverlayRuntimeTest, ShutdownDuringOverlayPassesFreesNothingInUse) {
    const RenderThreadServices saved = RenderThreadServices::sServices;
    RenderThreadServices::sServices.mpAcquireThread = [] {};
    RenderThreadServices::sServices.mpReleaseThread = [] {};
    RenderThreadServices::sServices.mpPresent = [] {};
    RenderThreadServices::sServices.mpExecute = [](RenderFrame*, RenderFrame*) { return true; };
    RenderThreadServices::sServices.mpReleaseResources = [](unsigned, unsigned) {};
    static std::atomic<int> sDrawn{0};
    ZqOverlayDraws::sDraws.mpDrawBillboard = nullptr;
    ZqOverlayDraws::sDraws.mpDrawString = nullptr;
    ZqOverlayDraws::sDraws.mpDrawBackground = [](RenderViewPass&, const RenderPrimitiveParams2D&, bool, bool) {
        sDrawn.fetch_add(1);
    };
    const bool savedSwitch = gMultithreadRenderEnable.load();
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();
    Handle<ZqOverlayData> overlay = WithBackground("a.overlay", 0.5f);
    for (int round = 0; round < 3; ++round) {
        // The black layer and then the background are drawn in every pass.
        RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
        RenderOverlay::BumpOverlayOnHitch(overlay, 5.0f);
        // Frames keep the render thread passing; wait until it has drawn the overlay a few times.
        const int before = sDrawn.load();
        while (sDrawn.load() < before + 3) {
            if (RenderThread::BeginFrame()) RenderThread::EndFrame();
            RenderThread::SubmitCurrentFrame();
        }
        RenderOverlay::Shutdown();  // the passes go on running meanwhile, without the overlays
        const int after = sDrawn.load();
        for (int i = 0; i < 3; ++i) RenderThread::SubmitCurrentFrame();
        RenderThread::FinishFrame();
        EXPECT_EQ(sDrawn.load(), after) << round;
        RenderOverlay::Initialize();
    }
    RenderThread::Shutdown();
    gMultithreadRenderEnable = savedSwitch;
    RenderThreadServices::sServices = saved;
}

// Overlay text is built on the render thread from the font the text object holds, while the main thread
// unloads what it may. The entry's resources are locked on the main thread before it is handed over and
// unlocked only once it has come back idle, so every unload tried while the entry is away is refused and
// every string drawn finds its font loaded and locked. Run under the tsan preset as well.
TEST_F(OverlayRuntimeTest, AFontAnOverlayDrawsIsNotUnloadedWhileTheRenderThreadHoldsIt) {
    const RenderThreadServices saved = RenderThreadServices::sServices;
    RenderThreadServices::sServices.mpAcquireThread = [] {};
    RenderThreadServices::sServices.mpReleaseThread = [] {};
    RenderThreadServices::sServices.mpPresent = [] {};
    RenderThreadServices::sServices.mpExecute = [](RenderFrame*, RenderFrame*) { return true; };
    RenderThreadServices::sServices.mpReleaseResources = [](unsigned, unsigned) {};
    Handle<Font> font;
    Cached<Font>("words.font", &font)->mHeight = 12.0f;
    Handle<ZqOverlayData> overlay;
    ZqOverlayData* data = Cached<ZqOverlayData>("words.overlay", &overlay);
    ZqOverlayObjectData_Text* text = data->mTextObjects.Push_Back();
    text->mName = Symbol("line");
    text->mParams.mhFont = font;
    text->mParams.mText = "Loading";
    static HandleObjectInfo* sFontRecord = nullptr;
    static std::atomic<int> sStrings{0}, sUnheld{0};
    sFontRecord = font.GetHandleObjectInfo();
    sStrings = 0;
    sUnheld = 0;
    ZqOverlayDraws::sDraws.mpDrawBillboard = nullptr;
    ZqOverlayDraws::sDraws.mpDrawBackground = nullptr;
    ZqOverlayDraws::sDraws.mpDrawString = [](RenderViewPass&, const RenderPrimitiveParams2D& p, const Vector2&,
                                             const String&) {
        const bool held = p.mpFont != nullptr && sFontRecord->mpObject.load() == p.mpFont &&
                          sFontRecord->mLockCount.load() > 0 && p.mpFont->mHeight == 12.0f;
        if (!held) sUnheld.fetch_add(1);
        sStrings.fetch_add(1);
    };
    const bool savedSwitch = gMultithreadRenderEnable.load();
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();
    const auto frame = [] {
        if (RenderThread::BeginFrame()) RenderThread::EndFrame();
        RenderThread::SubmitCurrentFrame();
    };
    int tried = 0, unloaded = 0;
    // One main-thread step: the overlay's main side, then an unload of the font while the entry is away
    // (its resources locked: handed over, drawn, or given back and not yet idle).
    const auto step = [&] {
        RenderOverlay::UpdateMainThread(true);
        if (RenderOverlay::IsOverlayShowing(overlay)) {
            ++tried;
            if (sFontRecord->Unload()) ++unloaded;
        }
        frame();
    };
    for (int round = 0; round < 12 && unloaded == 0; ++round) {
        RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Immediate);
        const int before = sStrings.load();
        for (int i = 0; i < 100000 && sStrings.load() < before + 3; ++i) step();
        ASSERT_GE(sStrings.load(), before + 3) << "round " << round << ": the render thread drew no text";
        RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Hide);
        // Until the entry is back idle, with its font unlocked.
        bool idle = false;
        for (int i = 0; i < 100000 && !idle; ++i) {
            step();
            idle = !RenderOverlay::IsOverlayShowing(overlay);
        }
        ASSERT_TRUE(idle) << "round " << round;
    }
    RenderOverlay::Shutdown();
    RenderThread::Shutdown();
    gMultithreadRenderEnable = savedSwitch;
    RenderThreadServices::sServices = saved;
    RenderOverlay::Initialize();
    EXPECT_GT(tried, 0);
    EXPECT_EQ(unloaded, 0);
    EXPECT_EQ(sUnheld.load(), 0) << "of " << sStrings.load() << " strings";
    EXPECT_EQ(sFontRecord->mLockCount.load(), 0) << "the idle entry let its font go";
}

}  // namespace
