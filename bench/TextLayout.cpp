// The text document and the text geometry. Laying out 2,000 code points of marked-up text (colour and
// kerning tags, words of mixed length, a few line feeds) with wrapping, beside a plain loop over the same
// characters that sums table advances and breaks greedily at spaces (goal: at least 0.1x its speed, the
// document parses markup, builds spans, words, boxes, lines and pages); and finalizing a geometry of 5,451
// glyphs over two pages beside copying its 5,451 x 4 x 24 bytes of vertices (goal: 0.1x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "font/Font.h"
#include "font/TextDocument.h"
#include "font/TextGeometry.h"
#include "font/TextSpanFactory.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kGeometryGlyphs = 5451;

float AdvanceOf(unsigned c) { return float(4 + c % 7); }

// A cached font with the printable ASCII range on two pages.
Handle<Font>& BenchFont() {
    static Handle<Font> handle = [] {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        ZqMeshUtil::Initialize();
        MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        auto* font = static_cast<Font*>(type->New());
        Handle<Font> h(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("bench.font")),
                                                                           font, type));
        font->mbUnicode = true;
        font->mHeight = 20.0f;
        font->mBase = 16.0f;
        font->mTexturePages.Push_Back();
        font->mTexturePages.Push_Back();
        for (unsigned c = 9; c < 127; ++c) {
            Font::GlyphInfo& g = font->mGlyphInfo[c];
            g.mTexturePage = int(c & 1);
            g.mGlyph.right = 0.05f;
            g.mGlyph.bottom = 0.05f;
            g.mWidth = AdvanceOf(c) - 1.0f;
            g.mHeight = 14.0f;
            g.mXAdvance = AdvanceOf(c);
        }
        font->RebuildGlyphIndex();  // as reading a font does
        return h;
    }();
    return handle;
}

// 2,000 code points of text: words of 1 to 9 letters, every seventh word coloured, every fifth with wider
// kerning, a line feed every 40 words; and the same characters without markup.
struct BenchText {
    std::string mMarkup;
    std::string mPlain;
};
const BenchText& Text() {
    static const BenchText text = [] {
        BenchText t;
        unsigned seed = 7;
        int words = 0;
        while (t.mPlain.size() < 2000) {
            seed = seed * 1103515245u + 12345u;
            const int length = 1 + int((seed >> 16) % 9);
            std::string word;
            for (int i = 0; i < length; ++i) word += char('a' + (seed >> (i + 3)) % 26);
            const bool colour = words % 7 == 3, wide = words % 5 == 1;
            if (colour) t.mMarkup += "^color:red^";
            if (wide) t.mMarkup += "^kerning:1.25^";
            t.mMarkup += word;
            if (wide) t.mMarkup += "^kerning:^";
            if (colour) t.mMarkup += "^color:^";
            t.mPlain += word;
            const char gap = ++words % 40 == 0 ? '\n' : ' ';
            t.mMarkup += gap;
            t.mPlain += gap;
        }
        t.mPlain.resize(2000);
        return t;
    }();
    return text;
}

void BM_TextDocumentRegenerate(benchmark::State& state) {
    TextDocument document;
    document.mhFont = BenchFont();
    document.mWidth = 400.0f;
    document.mHAlign = TextDocument::eLeft;
    document.mMaxLines = 12;
    document.SetText(String(Text().mMarkup.c_str()));
    for (auto _ : state) {
        document.Invalidate();
        document.RegenerateIfNeeded();
        benchmark::DoNotOptimize(document.mTotalElements);
    }
    document.mPages.clear();
}
BENCHMARK(BM_TextDocumentRegenerate);

// The markup conversion alone (no goal: shows the share of the spans in a regeneration).
void BM_TextSpansOnly(benchmark::State& state) {
    TextStyleSet base;
    base.mhFont = BenchFont();
    const String text(Text().mMarkup.c_str());
    std::vector<Ptr<IElementSpan>> spans;
    for (auto _ : state) {
        spans.clear();
        TextSpanFactory::CreateTextSpans(text, base, spans);
        benchmark::DoNotOptimize(spans.data());
    }
}
BENCHMARK(BM_TextSpansOnly);

// What a user would write: advances from a table, a break at the last space when a line overflows.
void BM_TextGreedyWrapLoop(benchmark::State& state) {
    float advances[128];
    for (unsigned c = 0; c < 128; ++c) advances[c] = AdvanceOf(c);
    const std::string& text = Text().mPlain;
    std::vector<int> lineStarts;
    lineStarts.reserve(256);
    for (auto _ : state) {
        lineStarts.clear();
        lineStarts.push_back(0);
        float x = 0.0f, atSpace = 0.0f;
        int lastSpace = -1;
        for (int i = 0; i < int(text.size()); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
            if (c == '\n') {
                lineStarts.push_back(i + 1);
                x = 0.0f;
                lastSpace = -1;
                continue;
            }
            x += advances[c & 127];
            if (c == ' ') {
                lastSpace = i;
                atSpace = x;
            } else if (x >= 400.0f && lastSpace >= 0) {
                lineStarts.push_back(lastSpace + 1);
                x -= atSpace;
                lastSpace = -1;
            }
        }
        benchmark::DoNotOptimize(lineStarts.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextGreedyWrapLoop);

void BM_TextGeometryFinalize(benchmark::State& state) {
    Font* font = BenchFont().GetObject();
    const Color white(1, 1, 1, 1), black(0, 0, 0, 0.5f);
    LinearHeap heap(0x10000);
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto geometry = std::make_unique<TextGeometry>(kGeometryGlyphs, 0, 0, 0, 0, Flags(), nullptr);
            TextGeometryBuilder* builder = geometry->Begin(kGeometryGlyphs);
            for (int i = 0; i < kGeometryGlyphs; ++i) {
                const unsigned c = 33 + unsigned(i % 90);
                const Font::GlyphInfo& g = font->GetGlyphInfo(c);
                builder->AddGlpyhInstance(i, &font->mTexturePages[g.mTexturePage], g, BenchFont(), float(i % 80) * 9,
                                          float(i / 80) * -20, 0.1f, white, 0.0f, black, 1.0f);
            }
            RenderFrameUpdateList list(heap, 1);
            state.ResumeTiming();
            geometry->Finalize(list);
            benchmark::DoNotOptimize(geometry->mVertexCount);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextGeometryFinalize);

void BM_TextVertexCopy(benchmark::State& state) {
    const size_t bytes = size_t(kGeometryGlyphs) * 4 * 24;
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextVertexCopy);

VH_BENCH_RATIO("BM_TextDocumentRegenerate", "BM_TextGreedyWrapLoop", 0.1);
VH_BENCH_RATIO("BM_TextGeometryFinalize", "BM_TextVertexCopy", 0.1);

}  // namespace VH_BENCH_UNIT
