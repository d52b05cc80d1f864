// The legacy text object's geometry build: one page of 1,000 characters laid out into 4,000 glyph vertices,
// beside writing the same 4,000 vertices in a plain loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/Ratio.h"
#include "core/MetaInitialize.h"
#include "font/RenderObject_Text.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "resource/address/ResourceAddress.h"

namespace VH_BENCH_UNIT {

constexpr int kCharacters = 1000;

Handle<Font> BenchFont() {
    static Handle<Font> font = [] {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        auto* f = new Font();
        f->mHeight = 20.0f;
        f->mBase = 16.0f;
        f->mTexturePages.SetSize(1);
        for (unsigned c = 32; c < 127; ++c) {
            Font::GlyphInfo g;
            g.mGlyph.left = float(c) / 128.0f;
            g.mGlyph.right = g.mGlyph.left + 1.0f / 128.0f;
            g.mGlyph.bottom = 1.0f;
            g.mWidth = 10.0f;
            g.mHeight = 20.0f;
            g.mXAdvance = 10.0f;
            f->mGlyphInfo[c] = g;
        }
        f->RebuildGlyphIndex();  // as reading a font does
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        return Handle<Font>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("bench.font")), f, type));
    }();
    return font;
}

// 1,000 characters of words, one line (wrap off), no line ends.
String BenchText() {
    String text;
    const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs "};
    for (int i = 0; text.size() < kCharacters; ++i) text.append(words[i % 8]);
    text.resize(kCharacters);
    return text;
}

void BM_LegacyTextCreateText(benchmark::State& state) {
    RenderObject_Text text{Ptr<Scene>()};
    text.SetFont(BenchFont());
    EnumHTextAlignmentType left;
    left.mVal = 1;
    text.SetHorizontalAlignment(left);
    const String value = BenchText();
    text.SetText(value);
    std::vector<float> vertices(4 * kCharacters * 5);
    for (auto _ : state) {
        text.CreateTextInto(vertices.data(), nullptr, value);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_LegacyTextCreateText);

// What a caller would write without the object: the same quads from a glyph table walked in a plain loop.
void BM_BaselinePlainQuadLoop(benchmark::State& state) {
    Font* font = BenchFont().GetObject();
    const String value = BenchText();
    std::vector<float> vertices(4 * kCharacters * 5);
    for (auto _ : state) {
        float pen = 0.0f;
        float* v = vertices.data();
        for (int i = 0; i < kCharacters; ++i) {
            const Font::GlyphInfo& g = font->GetGlyphInfo(static_cast<unsigned char>(value[i]));
            const float top = g.mHeight, bottom = 0.0f;
            const float q[20] = {pen,           top,    0, g.mGlyph.left,  g.mGlyph.top,
                                 pen,           bottom, 0, g.mGlyph.left,  g.mGlyph.bottom,
                                 pen + g.mWidth, bottom, 0, g.mGlyph.right, g.mGlyph.bottom,
                                 pen + g.mWidth, top,    0, g.mGlyph.right, g.mGlyph.top};
            for (int k = 0; k < 20; ++k) v[k] = q[k];
            v += 20;
            pen += g.mXAdvance;
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_BaselinePlainQuadLoop);

VH_BENCH_RATIO("BM_LegacyTextCreateText", "BM_BaselinePlainQuadLoop", 0.2);

}  // namespace VH_BENCH_UNIT
