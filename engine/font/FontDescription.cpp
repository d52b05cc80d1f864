#include "font/Font.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/MetaInitialize.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

template <>
void TRect<float>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TRect<float>>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(TRect<float>, left, 0),
                               META_MEMBER(TRect<float>, right, 0), META_MEMBER(TRect<float>, top, 0),
                               META_MEMBER(TRect<float>, bottom, 0));
}

void Font::GlyphInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<GlyphInfo>(d, {}, META_MEMBER(GlyphInfo, mTexturePage, 0), META_MEMBER(GlyphInfo, mChannel, 0),
                            META_MEMBER(GlyphInfo, mGlyph, 0), META_MEMBER(GlyphInfo, mWidth, 0),
                            META_MEMBER(GlyphInfo, mHeight, 0), META_MEMBER(GlyphInfo, mXOffset, 0),
                            META_MEMBER(GlyphInfo, mYOffset, 0), META_MEMBER(GlyphInfo, mXAdvance, 0));
}

void Font::FontCreateParam::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FontCreateParam>(d, {}, META_MEMBER(FontCreateParam, faceName, 0x20),
                                  META_MEMBER(FontCreateParam, pointSize, 0), META_MEMBER(FontCreateParam, weight, 0x20),
                                  META_MEMBER(FontCreateParam, outlineThickness, 0),
                                  META_MEMBER(FontCreateParam, bUnfiltered, 0),
                                  META_MEMBER(FontCreateParam, bSuperSampling, 0));
}

void Font::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The stored order: mIsDistanceField comes after the pages.
    MetaDescribe<Font>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "font"},
                       META_MEMBER(Font, mName, 0), META_MEMBER(Font, mbUnicode, 0), META_MEMBER(Font, mHeight, 0),
                       META_MEMBER(Font, mBase, 0), META_MEMBER(Font, mWiiScale, 0), META_MEMBER(Font, mFontScale, 0),
                       META_MEMBER(Font, mGlyphInfo, 0), META_MEMBER(Font, mTexturePages, 0),
                       META_MEMBER(Font, mIsDistanceField, 0),
                       MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                       MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
                       MetaOp{eMetaOpDestroy, &MetaOperation_Destroy},
                       MetaOp{eMetaOpGetEstimatedVramUsage, &MetaOperation_GetEstimatedVramUsage});
}

VH_DEFINE_HANDLE_REGISTRATION(Font)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(Font)

// The value tracks of font handles, the glyph table and the creation parameters that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<Font>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<Font>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<Font>>)
VH_DEFINE_STARTUP_REGISTRATION(Font::GlyphMap)
VH_DEFINE_STARTUP_REGISTRATION(Font::FontCreateParam)
