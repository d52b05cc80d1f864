#pragma once

// The platform object: the machine services the engine asks for once per start, once per frame and at
// shutdown. One instance (or none) is installed by the shell; without one, the engine treats each of
// these calls as a service not built yet. The platform layer includes nothing of the engine, so the
// calls that need engine types (locations, property sets) are made by the engine itself.
class VHPlatform {
public:
    virtual ~VHPlatform() = default;

    virtual void Initialize() {}
    virtual void RegisterGameDataDirectories() {}
    virtual void LoadPlatformProps() {}
    // Called after every engine step, also while the game loop is suspended.
    virtual void Update() {}
    // A start-up failure; 1: the render device could not be started.
    virtual void ProcessError(int error) { (void)error; }
    virtual void BeginShutdown() {}
    virtual void ClearResources() {}
    virtual void Shutdown() {}

    // The installed platform, or null. Not owned.
    static VHPlatform* Get() { return spInstance; }
    static void SetInstance(VHPlatform* platform) { spInstance = platform; }

private:
    static inline VHPlatform* spInstance = nullptr;
};
