#include "particles/BlendMode.h"
#include "reflection/EnumWrapper.h"
#include "resource/HandleRegistration.h"

void BlendMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"Default", -1},
                                            {"Normal", 0},
                                            {"Alpha", 1},
                                            {"Alpha Alpha Test", 2},
                                            {"Alpha Test", 3},
                                            {"Inverse Alpha Test", 4},
                                            {"Add", 5},
                                            {"Multiply", 6},
                                            {"Inverse Multiply", 7},
                                            {"Alpha Add", 8},
                                            {"Alpha Subtract", 9},
                                            {"Alpha Inverse Alpha Test", 10},
                                            {"Add Alpha Test", 11},
                                            {"Add Inverse Alpha Test", 12},
                                            {"Multiply Alpha Test", 13},
                                            {"Multiply Inverse Alpha Test", 14}};
    RegisterEnumWrapper<BlendMode>(d, kValues);
}

VH_DEFINE_HANDLE_REGISTRATION(BlendMode)
