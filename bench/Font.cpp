// Glyph lookup of a 256-glyph font (Font::GetGlyphInfo: the ordered glyph table with its fallbacks) beside a
// hash map of the same glyphs searched with std::unordered_map::find, over the same 10,000 character codes.
#include "font/Font.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kGlyphs = 256;
constexpr int kCodes = 10000;

Font::GlyphInfo BenchGlyph(int code) {
    Font::GlyphInfo glyph;
    glyph.mGlyph = {float(code % 16) / 16.0f, float(code % 16 + 1) / 16.0f, float(code / 16) / 16.0f,
                    float(code / 16 + 1) / 16.0f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 20.0f;
    glyph.mXAdvance = 10.0f + float(code % 3);
    return glyph;
}

// Text-like codes: mostly printable ASCII, some from the upper half, from a fixed generator.
const std::vector<unsigned>& BenchCodes() {
    static const std::vector<unsigned> codes = [] {
        std::vector<unsigned> out(kCodes);
        uint32_t state = 12345u;
        for (unsigned& code : out) {
            state = state * 1664525u + 1013904223u;
            code = (state >> 24) < 220 ? 32u + (state >> 8) % 95u : (state >> 8) % 256u;
        }
        return out;
    }();
    return codes;
}

void BM_FontGetGlyphInfo(benchmark::State& state) {
    Font font;
    for (int code = 0; code < kGlyphs; ++code) font.mGlyphInfo[unsigned(code)] = BenchGlyph(code);
    font.RebuildGlyphIndex();  // as reading a font does
    const std::vector<unsigned>& codes = BenchCodes();
    for (auto _ : state) {
        float pen = 0.0f;
        for (const unsigned code : codes) pen += font.GetGlyphInfo(code).mXAdvance;
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(state.iterations() * kCodes);
}
BENCHMARK(BM_FontGetGlyphInfo);

// What a user would write: a hash map from code to glyph, looked up with find (a missing code would take a
// fallback glyph, as the font does).
void BM_BaselineUnorderedMapFind(benchmark::State& state) {
    std::unordered_map<unsigned, Font::GlyphInfo> glyphs;
    glyphs.reserve(kGlyphs);
    for (int code = 0; code < kGlyphs; ++code) glyphs.emplace(unsigned(code), BenchGlyph(code));
    const Font::GlyphInfo fallback = BenchGlyph(0);
    const std::vector<unsigned>& codes = BenchCodes();
    for (auto _ : state) {
        float pen = 0.0f;
        for (const unsigned code : codes) {
            const auto found = glyphs.find(code);
            pen += (found != glyphs.end() ? found->second : fallback).mXAdvance;
        }
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(state.iterations() * kCodes);
}
BENCHMARK(BM_BaselineUnorderedMapFind);

VH_BENCH_RATIO("BM_FontGetGlyphInfo", "BM_BaselineUnorderedMapFind", 0.25);

}  // namespace VH_BENCH_UNIT
