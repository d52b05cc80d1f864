#include "acting/ActingEnum.h"

#include "reflection/EnumWrapper.h"

namespace {

template <class Tag>
struct Values;
template <>
struct Values<ActingEnumTags::ActiveDuring> {
    static constexpr MetaValue kValues[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
};
template <>
struct Values<ActingEnumTags::EndRelativeTo> {
    static constexpr MetaValue kValues[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
};
template <>
struct Values<ActingEnumTags::EndOffsetRelativeTo> {
    static constexpr MetaValue kValues[] = {{"langres", 1}, {"mood", 2}, {"both", 3}};
};
template <>
struct Values<ActingEnumTags::Overrun> {
    static constexpr MetaValue kValues[] = {{"disallowed", 0}, {"allowed", 1}};
};
template <>
struct Values<ActingEnumTags::IdleTransition> {
    static constexpr MetaValue kValues[] = {
        {"transitionLinear", 1}, {"transitionEaseInOut", 2}, {"transitionUnused", 3}};
};

}  // namespace

template <class Tag>
void ActingEnum<Tag>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    RegisterEnumWrapper<ActingEnum<Tag>>(d, Values<Tag>::kValues);
}

template struct ActingEnum<ActingEnumTags::ActiveDuring>;
template struct ActingEnum<ActingEnumTags::EndRelativeTo>;
template struct ActingEnum<ActingEnumTags::EndOffsetRelativeTo>;
template struct ActingEnum<ActingEnumTags::Overrun>;
template struct ActingEnum<ActingEnumTags::IdleTransition>;
