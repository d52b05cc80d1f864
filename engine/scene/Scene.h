#pragma once

#include "foundation/text/String.h"
#include "resource/address/ResourceAddress.h"

// A scene. So far only the record of a pending request to add one, which the engine's static data keeps
// in a queue; the scene itself comes with the scene subsystem.
class Scene {
public:
    static constexpr char kMetaTypeName[] = "Scene";

    // One pending request to add a scene: its address and the entry-point text passed with it. A default
    // record has an empty address and an empty text. Described with its size and lifecycle, no members.
    struct AddSceneInfo {
        static constexpr char kMetaTypeName[] = "Scene::AddSceneInfo";

        ResourceAddress mAddr;
        String mEntryPoint;
    };
};
