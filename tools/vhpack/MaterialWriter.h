#pragma once

// The tools' material: a property set holding the compiled material data of one opaque main pass, the key
// "Material - Visible" (true) and, when it has one, its diffuse texture (vhpack material, vhcontent mesh).
// Handles in it need the object cache started (HandleObjectInfoCache, HandleBase); nothing is loaded.

#include <string>

class PropertySet;

namespace vhpack {

// A material's specular light: its colour and its power (the exponent of the highlight).
struct MaterialSpecular {
    float mColor[3] = {0.0f, 0.0f, 0.0f};
    float mPower = 20.0f;
};

// Fills `set` with the material named `name`; `texture` is the diffuse texture's resource name (ending in
// ".d3dtx"), or empty for a material without one. Without `specular` the material's light model is
// "Diffuse" (no specular light); with it "Phong", and its pixel constants hold the specular colour (scalars
// 0-2, key "Material - Specular Color") and power (scalar 3, "Material - Specular Power"), the layout the
// game's mesh programs read (tools/shaderpack/GameEffects.h).
void MakeMaterial(const std::string& name, const std::string& texture, PropertySet& set,
                  const MaterialSpecular* specular = nullptr);

}  // namespace vhpack
