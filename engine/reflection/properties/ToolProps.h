#pragma once

#include "reflection/MetaForward.h"

// The editing tool's own properties inside a stored resource. The engine keeps none: it writes a false
// flag and nothing after it, and reads past a property set that a stored resource carries.
class ToolProps {
public:
    static constexpr auto kMetaTypeName = MetaName{"ToolProps"};

    // Whether the tool's property set is serialized; nothing in the engine sets it.
    static inline bool sbSerializeToolProps = false;

    ToolProps() = default;
    ToolProps(const ToolProps&) = default;
    ToolProps& operator=(const ToolProps&) = default;
    ~ToolProps() { mbHasProps = false; }

    void Shutdown() { mbHasProps = false; }

    // Member "mbHasProps"; class flags 0x400002 (stored bare, without a block); SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    // Clears the flag when writing (or unless sbSerializeToolProps), serializes it; a true flag read from
    // a stream is followed by a property set, read into a temporary set and dropped. Always success.
    META_DECLARE_OPERATION(SerializeAsync);

    bool mbHasProps = false;
};
