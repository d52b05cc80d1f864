#include "foundation/MathText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string FormatMathFloats(const float* values, int count)
{
    std::string out;
    char buffer[64];
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            out += ',';
        // %f of a large float needs at most 47 characters; snprintf bounds it anyway.
        int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(values[i]));
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
    }
    return out;
}

void ParseMathFloats(const char* text, float* values, int count)
{
    const char* cursor = text ? text : "";
    for (int i = 0; i < count; ++i)
    {
        values[i] = static_cast<float>(std::atof(cursor));
        if (const char* comma = std::strchr(cursor, ','))
            cursor = comma + 1;
    }
}
