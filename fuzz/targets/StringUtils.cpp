// Tokenizes arbitrary text (a console command line) with the default and with input-chosen
// delimiters, matches it against an input-chosen mask list and decodes it as hexadecimal. Tokens
// must be trimmed and no longer than the text.
#include "foundation/text/StringUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void CheckTokens(const std::vector<String>& tokens, size_t textSize) {
    for (const String& token : tokens) {
        if (token.size() > textSize) std::abort();
        if (!token.empty() && (IsTrimmed(token[0]) || IsTrimmed(token[token.size() - 1]))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const String text(reinterpret_cast<const char*>(data), static_cast<String::size_type>(size));

    std::vector<String> tokens;
    StringUtils::Tokenize(text, tokens, nullptr);
    CheckTokens(tokens, size);
    tokens.clear();
    const String delimiters(text.c_str(),
                            static_cast<String::size_type>(std::min<size_t>(2, std::strlen(text.c_str()))));
    StringUtils::Tokenize(text, tokens, &delimiters);
    CheckTokens(tokens, size);

    // The first line is the mask list, the rest the name.
    const char* newline = static_cast<const char*>(std::memchr(text.c_str(), '\n', text.size()));
    const String masks = newline ? String(text.c_str(), newline) : text;
    const String name = newline ? String(newline + 1) : String();
    bool excluded = false;
    for (int mode = 0; mode < 3; ++mode)
        StringUtils::MatchSearchMask(name, masks, static_cast<StringMask::MaskMode>(mode), &excluded);

    unsigned char bytes[64];
    const int count = static_cast<int>(std::min<size_t>(sizeof(bytes), std::strlen(text.c_str()) / 2 + 1));
    StringUtils::HexStringToBinary(bytes, text.c_str(), count);
    return 0;
}
