#pragma once

#include <cstdint>

#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in DebugStringDescription.cpp.
class MetaClassDescription;
class MetaMemberDescription;
enum MetaOpResult : int32_t;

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
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
