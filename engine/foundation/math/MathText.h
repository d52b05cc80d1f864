#pragma once

#include <cstddef>

#include "foundation/text/String.h"

// Text forms shared by the math types: components printed with "%f" and joined by commas.
String FormatMathFloats(const float* values, int count);

// Reads count components from text: each is the leading number of the remaining text (as atof:
// leading white space skipped, 0 when nothing converts); then everything up to and including the
// next comma is dropped. Without a further comma the remaining components read the same text again.
void ParseMathFloats(const String& text, float* values, int count);
