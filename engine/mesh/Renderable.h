#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

// The camera-facing mode of a mesh ("Camera Facing Type"): 0 by default; drawing reads the value.
struct CameraFacingTypes {
    static constexpr auto kMetaTypeName = MetaName{"CameraFacingTypes"};
    int32_t mCameraFacingType = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The depth comparison of a mesh ("Render Depth Test Function"): 4 by default.
struct ZTestFunction {
    static constexpr auto kMetaTypeName = MetaName{"ZTestFunction"};
    int32_t mZTestType = 4;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The Renderable agent module: its default set "module_renderable.prop" (65 keys, parent
// "module_chorecorder.prop") and its set-up, which gives every agent whose property set inherits the module
// one RenderObject_Mesh (node object data under the empty name). docs/mesh-rendering.md.
class Renderable {
public:
    VH_DECLARE_ENGINE_CONSTANTS(Renderable)
    // The two keys that nothing reads and that have no constant.
    static constexpr const char* kPixelShaderKeyText = "Render Pixel Shader";
    static constexpr const char* kReceiveShadowsIntensityFlagText = "Render Receive Shadows Intensity";
    static constexpr int kNumModuleKeys = 65;

    // The 65 keys with their defaults, in table order, into `defaults` (its parent included).
    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
};
