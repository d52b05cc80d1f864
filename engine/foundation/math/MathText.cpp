#include "foundation/math/MathText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

String FormatMathFloats(const float* values, int count) {
    String out;
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        // "%f" of the largest float needs 46 characters; snprintf bounds it anyway.
        int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(values[i]));
        if (n > 0)
            out.append(buffer, static_cast<String::size_type>(
                                   static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
    }
    return out;
}

void ParseMathFloats(const String& text, float* values, int count) {
    // The conversion stops at the first character that cannot continue a number, so a NUL inside
    // the text ends a component; the search for the next comma covers the whole text.
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    for (int i = 0; i < count; ++i) {
        values[i] = static_cast<float>(std::atof(cursor));
        if (const void* comma = std::memchr(cursor, ',', static_cast<size_t>(end - cursor)))
            cursor = static_cast<const char*>(comma) + 1;
    }
}
