#pragma once

// The tools' material: a property set holding the compiled material data of one opaque main pass, the key
// "Material - Visible" (true) and, when it has one, its diffuse texture (vhpack material, vhcontent mesh).
// Handles in it need the object cache started (HandleObjectInfoCache, HandleBase); nothing is loaded.

#include <string>

class PropertySet;

namespace vhpack {

// Fills `set` with the material named `name`; `texture` is the diffuse texture's resource name (ending in
// ".d3dtx"), or empty for a material without one.
void MakeMaterial(const std::string& name, const std::string& texture, PropertySet& set);

}  // namespace vhpack
