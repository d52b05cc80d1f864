#pragma once

#include <cstdint>

#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in DebugStringDescription.cpp.
class MetaClassDescription;

// Text for tools and debugging; it is never written to a stream.
class DebugString : public String {
public:
    static constexpr char kMetaTypeName[] = "DebugString";

    using String::String;
    DebugString() = default;
    DebugString(const String& text) : String(text) {}

    // SerializeAsync reads or writes an empty string in place of the text (the text never reaches a
    // stream); ConvertFrom takes a String's text, other sources go to the default; ObjectState continues
    // the running CRC-32 over the text's bytes.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
