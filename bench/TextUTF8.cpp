// Walking UTF-8 text: UTF8Utilities::Next over 1 MiB of mixed text (ASCII words with accented Latin, Greek,
// Cyrillic, ideographs and a few four-byte characters) beside utfcpp's unchecked next over the same bytes
// (goal: at least 0.8x its speed). Both decode without validating; Next also stops at the text's end.
#include <benchmark/benchmark.h>
#include <utf8/unchecked.h>

#include <cstdint>
#include <random>
#include <string>

#include "font/TextUTF8Utilities.h"
#include "foundation/text/String.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

const std::string& MixedText() {
    static const std::string text = [] {
        const char* pieces[] = {"the ", "quick ", "caf\xC3\xA9 ", "\xCE\xB1\xCE\xB2\xCE\xB3 ", "\xD0\xB4\xD0\xB0 ",
                                "\xE4\xB8\xAD\xE6\x96\x87", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "fox, ", "jumps\n"};
        std::mt19937 rng(7);
        std::string s;
        // Whole characters only, topped up with ASCII to exactly 1 MiB.
        for (;;) {
            const std::string piece = pieces[rng() % 10];
            if (s.size() + piece.size() > (1u << 20)) break;
            s += piece;
        }
        s.resize(1u << 20, 'x');
        return s;
    }();
    return text;
}

void BM_UTF8UtilitiesNext(benchmark::State& state) {
    const String text(MixedText().data(), static_cast<String::size_type>(MixedText().size()));
    for (auto _ : state) {
        uint32_t sum = 0;
        UTF8Iterator it(text);
        while (!it.AtEnd()) sum += static_cast<uint32_t>(UTF8Utilities::Next(it, true));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8UtilitiesNext);

void BM_Utf8cppUncheckedNext(benchmark::State& state) {
    const std::string& text = MixedText();
    for (auto _ : state) {
        uint32_t sum = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) sum += utf8::unchecked::next(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8cppUncheckedNext);

VH_BENCH_RATIO("BM_UTF8UtilitiesNext", "BM_Utf8cppUncheckedNext", 0.8);

}  // namespace VH_BENCH_UNIT
