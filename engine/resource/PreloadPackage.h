#pragma once

#include "reflection/MetaForward.h"

// Preload packages: what a scene or a dialog needs loaded ahead. Only the descriptions of the two runtime
// data resources exist so far, so that handles to them can be named and stored; the preload code fills
// the classes in and must keep the nested names.
class PreloadPackage {
public:
    // The preload data of a dialog (".preloadpackagertd").
    class RuntimeDataDialog {
    public:
        static constexpr char kMetaTypeName[] = "PreloadPackage::RuntimeDataDialog";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // The preload data of a scene (".preloadpackagerts").
    class RuntimeDataScene {
    public:
        static constexpr char kMetaTypeName[] = "PreloadPackage::RuntimeDataScene";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
