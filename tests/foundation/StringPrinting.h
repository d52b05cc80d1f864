#pragma once

#include <ostream>
#include <string_view>

#include "foundation/text/String.h"

// Lets GoogleTest print a String as text in failure messages.
inline void PrintTo(const String& s, std::ostream* os) {
    *os << '"' << std::string_view(s) << '"';
}
