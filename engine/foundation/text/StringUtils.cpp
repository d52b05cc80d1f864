#include "foundation/text/StringUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes [begin, end) without surrounding space, tab, CR and LF.
String Trimmed(const char* begin, const char* end) {
    while (begin < end && IsTrimmed(*begin)) ++begin;
    while (end > begin && IsTrimmed(end[-1])) --end;
    return String(begin, end);
}

}  // namespace

namespace StringUtils {

const String& DefaultTokenDelimiters() {
    static const String tokenDelimiters(" \t\n\r");
    return tokenDelimiters;
}

void TokenizeInto(const String& text, const String* delimiters, void (*sink)(void* context, String& token),
                  void* context) {
    const String& delims = delimiters ? *delimiters : DefaultTokenDelimiters();
    const char* const begin = text.c_str();
    const char* const end = begin + std::strlen(begin);  // the text ends at its first NUL
    auto isDelimiter = [&delims](char c) {
        for (char d : delims)
            if (d == c) return true;
        return false;
    };
    auto emit = [&](String token, bool keepEmpty) {
        if (keepEmpty || !token.empty()) sink(context, token);
    };

    if (delims.empty()) {
        emit(Trimmed(begin, end), false);
        return;
    }
    const char* p = begin;
    while (p < end) {
        if (isDelimiter(*p)) {
            ++p;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            const char quote = *p;
            const char* close =
                static_cast<const char*>(std::memchr(p + 1, quote, static_cast<size_t>(end - p - 1)));
            if (!close) {
                emit(Trimmed(p, end), false);
                return;
            }
            emit(Trimmed(p + 1, close), quote == '"');
            p = close + 1;
            continue;
        }
        const char* stop = p;
        while (stop < end && !isDelimiter(*stop)) ++stop;
        emit(Trimmed(p, stop), false);
        if (stop == end) return;
        p = stop + 1;
    }
}

bool MatchSearchMask(const char* text, const char* masks, StringMask::MaskMode mode, bool* excluded) {
    if (!masks || !*masks) return true;
    if (std::strcmp(masks, "-") == 0) return false;
    if (!text) text = "";
    bool included = false;
    const char* p = masks;
    while (*p) {
        const char* stop = std::strchr(p, ';');
        if (!stop) stop = p + std::strlen(p);
        if (*p == '-') {
            if (StringMask::MaskCompare(p + 1, text, stop, mode)) {
                if (excluded) *excluded = true;
                return false;
            }
        } else if (!included && StringMask::MaskCompare(p, text, stop, mode)) {
            included = true;
        }
        if (!*stop) break;
        p = stop + 1;
    }
    return included;
}

bool MatchSearchMask(const String& text, const String& masks, StringMask::MaskMode mode, bool* excluded) {
    return MatchSearchMask(text.c_str(), masks.c_str(), mode, excluded);
}

uint64_t Parse_uint64(const char* text, int base) {
    return std::strtoull(text, nullptr, base);
}

int64_t Parse_int64(const char* text, int base) {
    return std::strtoll(text, nullptr, base);
}

String uint64_ToString(uint64_t value, int base) {
    if (base < 2 || base > 36) return String();
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char digits[65];
    int pos = 64;
    digits[pos] = '\0';
    do {
        digits[--pos] = kDigits[value % static_cast<unsigned>(base)];
        value /= static_cast<unsigned>(base);
    } while (value != 0);
    return String(digits + pos);
}

bool HexStringToBinary(void* out, const char* hex, int count) {
    auto* bytes = static_cast<unsigned char*>(out);
    for (int i = 0; i < count; ++i) {
        const char* pair = hex + 2 * i;
        if (pair[0] == '\0') return false;
        char text[3] = {pair[0], pair[1], '\0'};
        char* stop = nullptr;
        const long value = std::strtol(text, &stop, 16);
        if (stop != text + 2) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

int Copy(char* dst, const char* src, int size) {
    if (size <= 0) return 0;
    int copied = 0;
    while (copied < size - 1 && src[copied] != '\0') {
        dst[copied] = src[copied];
        ++copied;
    }
    dst[copied] = '\0';
    return copied;
}

int Formatv(char* buf, int size, const char* fmt, va_list args) {
    if (size <= 0) return 0;
    const int full = std::vsnprintf(buf, static_cast<size_t>(size), fmt, args);
    if (full < 0) return full;
    return full < size - 1 ? full : size - 1;
}

int Formatf(char* buf, int size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int result = Formatv(buf, size, fmt, args);
    va_end(args);
    return result;
}

bool IsGUID(const String& s) {
    return s.size() == 38 && s[0] == '{' && s[37] == '}' && s[9] == '-' && s[14] == '-' && s[19] == '-' &&
           s[24] == '-';
}

}  // namespace StringUtils
