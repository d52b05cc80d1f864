#pragma once

#include "foundation/String.h"
#include "reflection/MetaForward.h"

// Text for tools and debugging; it is never written to a stream.
class DebugString : public String {
public:
    static constexpr auto kMetaTypeName = MetaName{"DebugString"};

    using String::String;
    DebugString() = default;
    DebugString(const String& text) : String(text) {}

    // SerializeAsync reads or writes an empty string in place of the text (the text never reaches a
    // stream); ConvertFrom takes a String's text, other sources go to the default; ObjectState continues
    // the running CRC-32 over the text's bytes.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(ConvertFrom);
    META_DECLARE_OPERATION(ObjectState);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
