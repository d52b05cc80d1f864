#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

class MetaClassDescription;

// The id of the legacy dialog instance a playback controller plays for, attached to the controller as object
// data named "dialog_instance" (kObjDataName) by the code that plays a dialog's line; subtitles read it. The
// legacy dialog runtime names it DialogInstance::InstanceID. Its description makes none (New gives null) and
// its Delete frees one.
struct DialogInstanceID {
    static constexpr char kMetaTypeName[] = "DialogInstance::InstanceID";
    static constexpr char kObjDataName[] = "dialog_instance";

    int32_t mID = -1;

    DialogInstanceID() = default;
    explicit DialogInstanceID(int id) : mID(id) {}

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
