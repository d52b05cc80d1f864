#pragma once

#include <cstdint>

// The line-breaking rules shared by both text layouts: two fixed sets of code points, one of characters that
// never start a wrapped line (closing punctuation, small kana, iteration marks ...) and one of characters that
// never end one (opening brackets and quotes, dashes and ellipses that bind to what follows).
namespace TextBreakRules {

// Number of code points in each set.
inline constexpr int kNoBreakBeforeCount = 89;
inline constexpr int kNoBreakAfterCount = 24;

// True when `c` never starts a wrapped line.
bool IsNoBreakBefore(uint32_t c);
// True when `c` never ends a wrapped line.
bool IsNoBreakAfter(uint32_t c);

// Space, tab, line feed or carriage return.
constexpr bool IsWhitespace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
// Line feed or carriage return.
constexpr bool IsLineEnd(uint32_t c) { return c == 10 || c == 13; }

// True when a wrapped line may end between `c` and the character `next` that follows it: always before
// whitespace; never between two characters below 256 otherwise; else unless `next` never starts a line or `c`
// never ends one.
bool IsBreakOpportunity(uint32_t c, uint32_t next);

// The sets themselves, ascending (for tests and tools).
const uint32_t* NoBreakBeforeSet();
const uint32_t* NoBreakAfterSet();

}  // namespace TextBreakRules
