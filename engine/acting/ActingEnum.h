#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The acting enumeration wrappers (a palette's active-during mode, offsets' reference points, overrun, a
// palette group's idle transition kind): one int32 mVal whose description names the values. `Tag` gives
// the stored name (kMetaTypeName); its named values are registered in ActingEnum.cpp. Text converts only by
// an exact name; a new value holds 0.
template <class Tag>
struct ActingEnum : EnumBase {
    static constexpr auto kMetaTypeName = Tag::kMetaTypeName;
    int32_t mVal = 0;

    ActingEnum() = default;
    constexpr explicit ActingEnum(int32_t value) : mVal(value) {}
    bool operator==(const ActingEnum& other) const { return mVal == other.mVal; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

namespace ActingEnumTags {
struct ActiveDuring {
    static constexpr auto kMetaTypeName = MetaName{"ActingPalette::EnumActiveDuring"};
};
struct EndRelativeTo {
    static constexpr auto kMetaTypeName = MetaName{"ActingPalette::EnumEndRelativeTo"};
};
struct EndOffsetRelativeTo {
    static constexpr auto kMetaTypeName = MetaName{"ActingPalette::EnumEndOffsetRelativeTo"};
};
struct Overrun {
    static constexpr auto kMetaTypeName = MetaName{"ActingPalette::EnumOverrun"};
};
struct IdleTransition {
    static constexpr auto kMetaTypeName = MetaName{"ActingPaletteGroup::EnumIdleTransition"};
};
}  // namespace ActingEnumTags

extern template struct ActingEnum<ActingEnumTags::ActiveDuring>;
extern template struct ActingEnum<ActingEnumTags::EndRelativeTo>;
extern template struct ActingEnum<ActingEnumTags::EndOffsetRelativeTo>;
extern template struct ActingEnum<ActingEnumTags::Overrun>;
extern template struct ActingEnum<ActingEnumTags::IdleTransition>;
