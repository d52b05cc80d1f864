#pragma once

#include <string>

// Text forms shared by the math types: components printed with "%f" and joined by commas.
std::string FormatMathFloats(const float* values, int count);

// Reads count components: each is the leading number of the remaining text (as atof: leading
// white space skipped, 0 when nothing converts); then everything up to and including the first
// comma is dropped. Without a further comma the remaining components read the same text again.
void ParseMathFloats(const char* text, float* values, int count);
