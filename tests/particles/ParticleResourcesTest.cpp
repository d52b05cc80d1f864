// The sprite and particle properties resources: defaults, lookups, copies, their stored forms and the
// rejections of bad stored values, the property samples, and an overlay sprite object over a real sprite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "ParticleTestSupport.h"
#include "particles/runtime/ParticleAffector.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticlePropertySamples.h"
#include "particles/runtime/ParticleSprite.h"
#include "render/ZqOverlayInstance.h"
#include "render/ZqTexture.h"

namespace {

using particletest::Read;
using particletest::Write;
using particletest::WriteMembersOnly;

class ParticleResources : public SceneFixture {
protected:
    template <class T>
    static T* Cached(const char* name, Handle<T>* handle = nullptr) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        auto* object = static_cast<T*>(type->New());
        Handle<T> held(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type));
        if (handle != nullptr) *handle = held;
        return object;
    }
    static ParticleSprite::Animation SpriteAnimation(const char* name, int start, int count) {
        ParticleSprite::Animation a;
        a.mName = Symbol(name);
        a.mStartFrame = start;
        a.mFrameCount = count;
        return a;
    }
};

TEST_F(ParticleResources, ANewSpriteAndItsAnimationLookups) {
    ParticleSprite sprite;
    EXPECT_EQ(sprite.mTextureX, 1);
    EXPECT_EQ(sprite.mTextureY, 1);
    EXPECT_EQ(sprite.mSpriteSize.x, 1.0f);
    EXPECT_EQ(sprite.mSpriteSize.y, 1.0f);
    String text;
    EXPECT_EQ(PerformMetaOperation(&sprite.mBlendMode, eMetaOpToString, nullptr, &text), eMetaOpResultSuccess);
    EXPECT_STREQ(text.c_str(), "Alpha");
    EXPECT_EQ(sprite.GetIndexForAnimation(Symbol("puff")), -1);
    sprite.mAnimations.Push_Back(SpriteAnimation("spin", 0, 4));
    sprite.mAnimations.Push_Back(SpriteAnimation("puff", 4, 2));
    sprite.mAnimations.Push_Back(SpriteAnimation("puff", 6, 2));
    EXPECT_EQ(sprite.GetIndexForAnimation(Symbol("puff")), 1);
    EXPECT_EQ(sprite.GetIndexForAnimation(Symbol("none")), -1);
}

TEST_F(ParticleResources, ABlendModeTakesAnyInt32ButNamesOnlyItsOwn) {
    BlendMode mode;
    const int32_t source = 42;
    Meta::ConvertFromInfo info{&source, GetMetaClassDescription_int32()};
    EXPECT_EQ(PerformMetaOperation(&mode, eMetaOpConvertFrom, nullptr, &info), eMetaOpResultSuccess);
    EXPECT_EQ(mode.mVal, 42);
    String text("kept");
    EXPECT_EQ(PerformMetaOperation(&mode, eMetaOpToString, nullptr, &text), eMetaOpResultFailure);
    EXPECT_STREQ(text.c_str(), "kept");
}

TEST_F(ParticleResources, ASpriteCopySharesTheTextureAndOwnsItsAnimations) {
    ParticleSprite source;
    Handle<ZqTexture> texture;
    Cached<ZqTexture>("smoke.d3dtx", &texture);
    source.mhTexture[0] = texture;
    source.mAnimations.Push_Back(SpriteAnimation("puff", 0, 3));
    ParticleSprite copy(source);
    EXPECT_EQ(copy.mhTexture[0].GetHandleObjectInfo(), source.mhTexture[0].GetHandleObjectInfo());
    EXPECT_EQ(copy.mhTexture[0].GetObject(), texture.GetObject());
    copy.mAnimations.Push_Back(SpriteAnimation("fade", 3, 1));
    copy.mAnimations[0].mFrameCount = 9;
    ASSERT_EQ(source.mAnimations.GetSize(), 1);
    EXPECT_EQ(source.mAnimations[0].mFrameCount, 3);
}

TEST_F(ParticleResources, AStoredSpriteReadsBackWhole) {
    ParticleSprite written;
    written.mName = "smoke.sprite";
    written.mhTexture[0] = Symbol("smoke.d3dtx");
    written.mTextureX = 4;
    written.mTextureY = 2;
    written.mSpriteSize = Vector2(0.5f, 2.0f);
    written.mBlendMode.mVal = 5;
    written.mAnimations.Push_Back(SpriteAnimation("puff", 2, 5));
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = Write(written, &result);
    ASSERT_EQ(result, eMetaOpResultSuccess);
    ParticleSprite read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_STREQ(read.mName.c_str(), "smoke.sprite");
    EXPECT_EQ(read.mhTexture[0].GetObjectName(), Symbol("smoke.d3dtx"));
    EXPECT_EQ(read.mTextureX, 4);
    EXPECT_EQ(read.mTextureY, 2);
    EXPECT_EQ(read.mSpriteSize.x, 0.5f);
    EXPECT_EQ(read.mSpriteSize.y, 2.0f);
    EXPECT_EQ(read.mBlendMode.mVal, 5);
    ASSERT_EQ(read.mAnimations.GetSize(), 1);
    EXPECT_EQ(read.mAnimations[0].mName, Symbol("puff"));
    EXPECT_EQ(read.mAnimations[0].mStartFrame, 2);
    EXPECT_EQ(read.mAnimations[0].mFrameCount, 5);
}

TEST_F(ParticleResources, ASpriteCutShortAnywhereFailsOrReadsWhole) {
    ParticleSprite written;
    written.mName = "smoke.sprite";
    for (int i = 0; i < 3; ++i) written.mAnimations.Push_Back(SpriteAnimation(i == 1 ? "spin" : "puff", 2 * i + 1, 2));
    Ptr<DataStream> file = Write(written);
    ASSERT_TRUE(file);
    const uint64_t size = file->GetSize();
    for (uint64_t cut = 1; cut < size; ++cut) {
        SCOPED_TRACE(cut);
        ParticleSprite read;
        if (Read(file->GetSubStream(0, size - cut), read) != eMetaOpResultSuccess) continue;
        // Whatever reads must be what was written: animations past the end of the data are damage, not zeros.
        ASSERT_EQ(read.mAnimations.GetSize(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read.mAnimations[i].mName, written.mAnimations[i].mName);
            EXPECT_EQ(read.mAnimations[i].mStartFrame, 2 * i + 1);
        }
    }
}

TEST_F(ParticleResources, AnOverlaySpriteObjectTakesItsAnimationAndTextureFromARealSprite) {
    Handle<ZqTexture> texture;
    Cached<ZqTexture>("sheet.d3dtx", &texture);
    ParticleSprite* sprite = Cached<ParticleSprite>("sheet.sprite");
    sprite->mhTexture[0] = texture;
    sprite->mTextureX = 4;
    sprite->mTextureY = 2;
    sprite->mAnimations.Push_Back(SpriteAnimation("walk", 0, 4));
    sprite->mAnimations.Push_Back(SpriteAnimation("wave", 4, 3));
    ZqOverlaySpriteParams params;
    params.mhSprite = Symbol("sheet.sprite");
    params.mAnimation = Symbol("wave");
    ZqOverlayObject_Sprite object(Symbol("s"), params);
    object.LockResources();
    int32_t frame = -1;
    Vector2 offset, scale;
    ASSERT_TRUE(object.GetFrame(0.0f, frame, offset, scale));
    EXPECT_EQ(frame, 4);
    EXPECT_EQ(object.mpTexture, texture.GetObject());
    EXPECT_EQ(object.mAnimationIndex, 1);
}

// Five samples whose floats tell sample and position apart: sample k, float f holds 10k + f.
void FillFive(ParticlePropertySamples& samples) {
    ASSERT_TRUE(samples.Create(5));
    for (int k = 0; k < 5; ++k)
        for (int f = 0; f < 12; ++f) samples.GetSamples()[k].mValues[f] = float(10 * k + f);
}

TEST_F(ParticleResources, SamplingInterpolatesAndClampsItsPosition) {
    ParticlePropertySamples five;
    FillFive(five);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* mName;
        float mPosition;
        float mSample;  // the expected floats are 10 * mSample + f
    } const cases[] = {
        {"negative gives the first", -3.0f, 0.0f},   {"between two interpolates", 2.25f, 2.25f},
        {"past the last holds it", 4.5f, 4.0f},      {"the count itself", 5.0f, 4.0f},
        {"NaN", nan, 4.0f},                          {"infinity", inf, 4.0f},
        {"minus infinity", -inf, 0.0f},              {"far beyond", 3.0e9f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ParticlePropertySamples::Sample out;
        five.SampleAt(out, c.mPosition);
        for (int f = 0; f < 12; ++f) EXPECT_FLOAT_EQ(out.mValues[f], 10.0f * c.mSample + float(f));
    }

    ParticlePropertySamples one;
    ASSERT_TRUE(one.Create(1));
    one.GetSamples()[0].mValues[8] = 0.5f;
    ParticlePropertySamples::Sample out;
    one.SampleAt(out, 0.99f);
    EXPECT_EQ(out.mValues[8], 0.5f);
    one.SampleAt(out, -1.0f);  // below 0 with a single sample: there is no second one to blend with
    EXPECT_EQ(out.mValues[8], 0.5f);

    ParticlePropertySamples empty;
    empty.SampleAt(out, 2.0f);
    const float identity[12] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1};
    for (int f = 0; f < 12; ++f) EXPECT_EQ(out.mValues[f], identity[f]) << f;
}

TEST_F(ParticleResources, SamplesAreZeroedAndAligned) {
    ParticlePropertySamples samples;
    ASSERT_TRUE(samples.Create(3));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.GetSamples()) % 32, 0u);
    for (int k = 0; k < 3; ++k)
        for (float v : samples.GetSamples()[k].mValues) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(samples.Create(-1));
    EXPECT_EQ(samples.GetSamples(), nullptr);
    EXPECT_EQ(samples.mSampleCount, 0);
}

// One animation carrying a sample set of two samples, texture count 4, no textures.
void OneAnimation(ParticleProperties& properties) {
    properties.mName = "dust.particle";
    ParticleProperties::Animation* animation = properties.mAnimations.Push_Back();
    animation->mName = Symbol("rise");
    animation->mParams.mPositionMin = Vector3(-1.0f, 0.0f, 0.5f);
    animation->mParams.mPositionMax = Vector3(1.0f, 2.0f, 0.5f);
    animation->mDataFlags.mFlags = ParticleProperties::Animation::eHasSamples;
    animation->mpSamples = new ParticlePropertySamples();
    ASSERT_TRUE(animation->mpSamples->Create(2));
    for (int k = 0; k < 2; ++k)
        for (int f = 0; f < 12; ++f) animation->mpSamples->GetSamples()[k].mValues[f] = 0.25f * float(k * 12 + f);
}

TEST_F(ParticleResources, StoredPropertiesReadBackWithTheirSamples) {
    ParticleProperties written;
    OneAnimation(written);
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = Write(written, &result);
    ASSERT_EQ(result, eMetaOpResultSuccess);
    ParticleProperties read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_STREQ(read.mName.c_str(), "dust.particle");
    EXPECT_EQ(read.mTextureCount, 4);
    EXPECT_EQ(read.mTextureFlags.mFlags, 0);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(read.GetTexture(ParticlePropertiesTexture(slot)), nullptr);
    ASSERT_EQ(read.mAnimations.GetSize(), 1);
    const ParticleProperties::Animation& a = read.mAnimations[0];
    EXPECT_EQ(a.mName, Symbol("rise"));
    EXPECT_EQ(a.mParams.mPositionMin.x, -1.0f);
    EXPECT_EQ(a.mParams.mPositionMax.y, 2.0f);
    EXPECT_TRUE(a.mhChore.IsEmpty());
    ASSERT_NE(a.mpSamples, nullptr);
    ASSERT_EQ(a.mpSamples->mSampleCount, 2);
    for (int k = 0; k < 2; ++k)
        for (int f = 0; f < 12; ++f) EXPECT_EQ(a.mpSamples->GetSamples()[k].mValues[f], 0.25f * float(k * 12 + f));
    EXPECT_EQ(read.GetIndexForAnimation(Symbol("rise")), 0);
    EXPECT_EQ(read.GetIndexForAnimation(Symbol("fall")), -1);
}

TEST_F(ParticleResources, TextureFlagsAtOrAboveTheCountAreIgnored) {
    // Each stream stores no texture: its bytes are those of the same properties with no flags.
    struct Case {
        const char* mName;
        int32_t mCount;
        int32_t mFlags;
    } const cases[] = {{"flags above a count of 2", 2, 0xC}, {"count 0", 0, 0xF}, {"bit 32 and up", 4, int32_t(0xFFFFFFF0u)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ParticleProperties flagged, plain;
        flagged.mTextureCount = plain.mTextureCount = c.mCount;
        flagged.mTextureFlags.mFlags = c.mFlags;
        Ptr<DataStream> flaggedFile = Write(flagged), plainFile = Write(plain);
        ASSERT_TRUE(flaggedFile && plainFile);
        EXPECT_EQ(flaggedFile->GetSize(), plainFile->GetSize());
        ParticleProperties read;
        ASSERT_EQ(Read(flaggedFile, read), eMetaOpResultSuccess);
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(read.GetTexture(ParticlePropertiesTexture(slot)), nullptr);
    }
}

TEST_F(ParticleResources, ClearKeepsTheNameAndCountAndFreesTheRest) {
    ParticleProperties properties;
    OneAnimation(properties);
    properties.mTextureCount = 3;
    properties.mTextureFlags.mFlags = 0x1;
    properties.mpTextures[0] = new ZqTexture();
    properties.Clear();
    EXPECT_STREQ(properties.mName.c_str(), "dust.particle");
    EXPECT_EQ(properties.mTextureCount, 3);
    EXPECT_EQ(properties.mTextureFlags.mFlags, 0);
    EXPECT_EQ(properties.mAnimations.GetSize(), 0);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(properties.GetTexture(ParticlePropertiesTexture(slot)), nullptr);
}

TEST_F(ParticleResources, MoreThanFourTextureSlotsFailTheLoadBeforeAnySlot) {
    ParticleProperties stored;
    stored.mTextureCount = 5;
    stored.mTextureFlags.mFlags = 0x1F;
    Ptr<DataStream> file = WriteMembersOnly(stored);
    ParticleProperties read;
    EXPECT_EQ(Read(file, read), eMetaOpResultFailure);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(read.GetTexture(ParticlePropertiesTexture(slot)), nullptr);
    // Nor is such an object written.
    MetaOpResult result = eMetaOpResultSuccess;
    Write(stored, &result);
    EXPECT_EQ(result, eMetaOpResultFailure);
}

TEST_F(ParticleResources, BadSampleCountsFailBeforeAnythingIsAllocated) {
    // A count that would need more bytes than the stream holds, up to one whose allocation alone would end
    // a sanitized run.
    for (int32_t count : {-1, 3, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        ParticlePropertySamples stored;
        stored.mSampleCount = count;
        Ptr<DataStream> file = WriteMembersOnly(stored);
        ParticlePropertySamples read;
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultFailure);
        EXPECT_EQ(read.GetSamples(), nullptr);
        EXPECT_EQ(read.mSampleCount, 0);
        stored.mSampleCount = 0;
    }
}

TEST_F(ParticleResources, WritingAFlaggedItemThatIsMissingFails) {
    struct Case {
        const char* mName;
        int32_t mDataFlags;
        int32_t mTextureFlags;
    } const cases[] = {{"a chore", ParticleProperties::Animation::eHasChore, 0},
                       {"a sample set", ParticleProperties::Animation::eHasSamples, 0},
                       {"a texture", 0, 0x4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ParticleProperties properties;
        properties.mAnimations.Push_Back()->mDataFlags.mFlags = c.mDataFlags;
        properties.mTextureFlags.mFlags = c.mTextureFlags;
        MetaOpResult result = eMetaOpResultSuccess;
        Write(properties, &result);
        EXPECT_EQ(result, eMetaOpResultFailure);
    }
}

TEST_F(ParticleResources, ChoresReadWithPropertiesAreCachedUnderNamesOfTheirOwn) {
    ParticleProperties written;
    ParticleProperties::Animation* animation = written.mAnimations.Push_Back();
    animation->mName = Symbol("burst");
    animation->mDataFlags.mFlags = ParticleProperties::Animation::eHasChore;
    auto* chore = new Chore();
    animation->mhChore = written._AddChoreToCache(chore, animation->mName);
    ASSERT_FALSE(animation->mhChore.IsEmpty());
    // A second chore under the same name is refused: it would replace the first.
    Chore second;
    EXPECT_TRUE(written._AddChoreToCache(&second, animation->mName).IsEmpty());

    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = Write(written, &result);
    ASSERT_EQ(result, eMetaOpResultSuccess);
    ParticleProperties first, other;
    ASSERT_EQ(Read(file, first), eMetaOpResultSuccess);
    file = Write(written, &result);
    ASSERT_EQ(Read(file, other), eMetaOpResultSuccess);
    const std::regex form("[0-9]+:[0-9]+\\.chore");
    std::string names[2];
    ParticleProperties* loaded[2] = {&first, &other};
    for (int i = 0; i < 2; ++i) {
        const ParticleProperties::Animation& a = loaded[i]->mAnimations[0];
        Chore* read = a.mhChore.GetObject();
        ASSERT_NE(read, nullptr);
        names[i] = read->mName.c_str();
        EXPECT_TRUE(std::regex_match(names[i], form)) << names[i];
        EXPECT_EQ(a.mhChore.GetObjectName(), Symbol(read->mName.c_str()));
        EXPECT_TRUE(a.mhChore.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
        EXPECT_EQ(std::string(loaded[i]->GenerateChoreName(Symbol("burst")).c_str()), names[i]);
    }
    EXPECT_NE(names[0], names[1]);
    // Clear gives the chore back to the cache, which lets it go.
    const ResourceAddress address(Symbol(names[0].c_str()), ResourceAddress::kCache);
    ASSERT_TRUE(HandleObjectInfoCache::smSingleton->ExistObject(address));
    // Not used in this frame (as a load's chores are not by the time their resource goes).
    first.mAnimations[0].mhChore.GetHandleObjectInfo()->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    first.Clear();
    EXPECT_FALSE(HandleObjectInfoCache::smSingleton->ExistObject(address));
}

}  // namespace

namespace {

// Copies would free the same samples, chores, textures or list links twice: their descriptions make none.
TEST(ParticleCopies, OwnersOfSharedPartsHaveNoReflectedCopy) {
    const MetaClassDescription* types[] = {MetaClassDescription_Typed<ParticleProperties>::GetMetaClassDescription(),
                                           MetaClassDescription_Typed<ParticlePropertySamples>::GetMetaClassDescription(),
                                           MetaClassDescription_Typed<ParticleAffector>::GetMetaClassDescription()};
    for (const MetaClassDescription* d : types) {
        SCOPED_TRACE(d->mpTypeName);
        ASSERT_NE(d->mpTypedOps, nullptr);
        EXPECT_EQ(d->mpTypedOps->mpCopyConstruct, nullptr);
        EXPECT_NE(d->mpTypedOps->mpNew, nullptr);
    }
}

}  // namespace
