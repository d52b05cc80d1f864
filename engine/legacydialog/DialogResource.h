#pragma once

#include "reflection/MetaForward.h"

// A dialog of the older format (".dlg"). Only its description exists so far, so that handles to it can be
// named, stored and converted; the legacy dialog subsystem fills the class in.
class DialogResource {
public:
    static constexpr char kMetaTypeName[] = "DialogResource";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
