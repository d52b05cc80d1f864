#include "reflection/EnumWrapper.h"
#include "sound/SoundFootsteps.h"

void SoundFootsteps::EnumMaterial::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"Default", eDefault},         {"Carpet", eCarpet},           {"Concrete", eConcrete},
        {"Concrete (Wet)", eConcreteWet}, {"Dirt", eDirt},            {"Grass", eGrass},
        {"Grass (Tall)", eGrassTall},  {"Gravel", eGravel},           {"Leaves", eLeaves},
        {"Linoleum", eLinoleum},       {"Metal (Thick)", eMetalThick}, {"Metal (Thin)", eMetalThin},
        {"Mud", eMud},                 {"Puddle", ePuddle},           {"Sand", eSand},
        {"Snow", eSnow},               {"Tile (Hard)", eTileHard},    {"Wood", eWood}};
    RegisterEnumWrapper<SoundFootsteps::EnumMaterial>(d, kValues);
}
