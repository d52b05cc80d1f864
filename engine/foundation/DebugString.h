#pragma once

#include "foundation/String.h"

// Text for tools and debugging; it is never written to a stream.
class DebugString : public String {
public:
    using String::String;
    DebugString() = default;
    DebugString(const String& text) : String(text) {}
};
