#pragma once

// The material system's steps in the engine's life cycle: its start-up with the render device, its resources
// after the engine's start-up and its shutdown. The material code stands above the core and fills these while
// statically initialised (effects/ZqMaterialTypes.cpp); null: a program without materials, and the core
// reports the step as not built.
struct MaterialSystemHooks {
    void (*mpInitialize)() = nullptr;
    void (*mpInitializeResources)() = nullptr;
    void (*mpShutdown)() = nullptr;
};
inline constinit MaterialSystemHooks sMaterialSystemHooks;
