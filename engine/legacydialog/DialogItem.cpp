#include "legacydialog/DialogItem.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaStartupRegistration.h"

void DialogItem::EnumPlaybackMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"sequential_looping", 0},
        {"sequential_repeat_final", 1},
        {"sequential_die_off", 2},
        {"shuffle_repeat_all", 3},
        {"shuffle_repeat_final", 4},
        {"shuffle_die_off", 5},
        {"first_then_shuffle_repeat_remaining", 6},
    };
    RegisterEnumWrapper<EnumPlaybackMode>(d, kValues);
}

VH_DEFINE_STARTUP_REGISTRATION(DialogItem::EnumPlaybackMode)
