#pragma once

#include <cstdint>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaTypeName.h"

// A 32-bit flag word kept as a value of its own (property-set flags and similar).
class Flags {
public:
    static constexpr auto kMetaTypeName = MetaName{"Flags"};

    int32_t mFlags = 0;

    Flags() = default;
    explicit Flags(int32_t flags) : mFlags(flags) {}

    // From int32: the value becomes the flag word; from any other type: failure, the flags unchanged.
    static MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    // Success, no effect.
    static MetaOpResult MetaOperation_AddToPanel(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);

    // Not blocked in a stream; member mFlags (int32); AddToPanel and ConvertFrom.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
