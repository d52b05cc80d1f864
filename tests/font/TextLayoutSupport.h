#pragma once
// Small fonts and textures made in memory for the text layout tests: a cached font whose glyphs all advance
// by a fixed amount, and cached textures of a given size.
#include <gtest/gtest.h>

#include <initializer_list>

#include "../support/ObjectCacheSupport.h"
#include "font/Font.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"

namespace textsupport {

template <class T>
MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// A new object of the type in the cache under the name; the cache owns it.
template <class T>
T* Cached(const char* name, Handle<T>& handle) {
    auto* object = static_cast<T*>(TypeOf<T>()->New());
    handle = Handle<T>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, TypeOf<T>()));
    return object;
}

// A glyph of the given advance with a one-unit image on page `page` (a non-zero rectangle).
inline Font::GlyphInfo LayoutGlyph(float advance, int page = 0, float width = 1.0f) {
    Font::GlyphInfo g;
    g.mTexturePage = page;
    g.mGlyph.left = 0.0f;
    g.mGlyph.right = 0.25f;
    g.mGlyph.top = 0.0f;
    g.mGlyph.bottom = 0.5f;
    g.mWidth = width;
    g.mHeight = 1.0f;
    g.mXAdvance = advance;
    return g;
}

// A font of line height `height` and base `base` with one page and a glyph of advance 1 for every code point
// listed.
inline Font* MakeFont(const char* name, Handle<Font>& handle, float height, float base,
                      std::initializer_list<unsigned> codes) {
    Font* font = Cached<Font>(name, handle);
    font->mName = name;
    font->mbUnicode = true;
    font->mHeight = height;
    font->mBase = base;
    font->mTexturePages.Push_Back();
    for (unsigned c : codes) font->mGlyphInfo[c] = LayoutGlyph(1.0f);
    return font;
}

// The printable ASCII range and a few letters of other scripts used by the tests.
inline Font* MakeTextFont(const char* name, Handle<Font>& handle, float height = 10.0f, float base = 8.0f) {
    Font* font = MakeFont(name, handle, height, base, {});
    for (unsigned c = 9; c < 127; ++c) font->mGlyphInfo[c] = LayoutGlyph(1.0f);
    return font;
}

inline ZqTexture* MakeTexture(const char* name, Handle<ZqTexture>& handle, uint32_t width, uint32_t height) {
    ZqTexture* texture = Cached<ZqTexture>(name, handle);
    texture->mWidth = width;
    texture->mHeight = height;
    return texture;
}

// Thread, memory and object cache set-up for tests that cache fonts and textures.
class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
        ResourceFinder::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
};

}  // namespace textsupport
