#pragma once

// The platform object: the machine services the engine asks for once per start, once per frame and at
// shutdown. One instance (or none) is installed by the shell; without one, the engine treats each of
// these calls as a service not built yet. The platform layer includes nothing of the engine, so the
// calls that need engine types (locations, property sets) are made by the engine itself.
class PropertySet;
class ResourceConcreteLocation;
class String;
class Symbol;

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

    // The concrete locations of the user's saved files, of temporary files and of the disk cache, made and
    // registered under `name` for the project; null when the platform has none. The location lives in the
    // location registry, so the caller keeps no ownership of it.
    virtual ResourceConcreteLocation* CreateUserLocation(const Symbol& name, const String& projectName) {
        (void)name;
        (void)projectName;
        return nullptr;
    }
    virtual ResourceConcreteLocation* CreateTempLocation(const Symbol& name, const String& projectName) {
        (void)name;
        (void)projectName;
        return nullptr;
    }
    virtual ResourceConcreteLocation* CreateDiskCacheLocation(const Symbol& name, const String& projectName) {
        (void)name;
        (void)projectName;
        return nullptr;
    }
    // Writes the system's own settings into the master preference set.
    virtual void ImportSystemSettingsIntoPreferences(PropertySet& preferences) { (void)preferences; }
    // Descriptions of the machine for the usage keys; each leaves `out` unchanged when it knows nothing.
    virtual void GetOSString(String& out) { (void)out; }
    virtual void GetCPUString(String& out) { (void)out; }
    virtual void GetGPUString(String& out) { (void)out; }
    virtual void GetSystemLanguageString(String& out) { (void)out; }
    // Device type, model and name.
    virtual void GetSystemInformation(String& type, String& model, String& name) {
        (void)type;
        (void)model;
        (void)name;
    }

    // Data shared between the maker's games, by group and key. False when not stored (or not kept).
    virtual bool GlobalData_Set(const String& group, const String& key, const String& value) {
        (void)group;
        (void)key;
        (void)value;
        return false;
    }
    virtual bool GlobalData_Set(const String& group, const String& key, int value) {
        (void)group;
        (void)key;
        (void)value;
        return false;
    }
    // True with the value when it exists; value is left alone otherwise.
    virtual bool GlobalData_Get(const String& group, const String& key, String& value) {
        (void)group;
        (void)key;
        (void)value;
        return false;
    }

    // The installed platform, or null. Not owned.
    static VHPlatform* Get() { return spInstance; }
    static void SetInstance(VHPlatform* platform) { spInstance = platform; }

private:
    static inline VHPlatform* spInstance = nullptr;
};
