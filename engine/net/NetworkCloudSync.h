#pragma once
// The engine-wide manager of cloud locations: the records by name, the two folders the cloud data lives in
// ("<CloudUser>/" for synchronized user data and the ".mft" manifests, "<CloudUserSpace>/" for downloaded
// content, staged downloads and deletion markers), the stored manifests, and the reader that applies an
// answer or a stored manifest to a location's file records. One instance, reached through Get; main thread.
#include <cstdint>

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "net/CloudLocation.h"

class DataStream;
class ResourceDirectory;

class NetworkCloudSync {
public:
    static NetworkCloudSync* Get() { return sgInstance; }
    static bool IsInitialized() { return sgInstance != nullptr; }
    // Creates the instance when there is none.
    static void Initialize();
    // Destroys the instance; every location's cloud directory is cut off from its folder first.
    static void Shutdown();
    // Nothing to do each frame.
    void Update() {}

    CloudLocation* GetLocationData(const String& name);
    const CloudLocation* GetLocationData(const String& name) const;
    bool ExistsLocation(const String& name) const { return GetLocationData(name) != nullptr; }
    // The record of the name, made (with that name) when there is none.
    CloudLocation& AddLocation(const String& name);
    Map<String, CloudLocation>& GetLocations() { return mLocations; }

    // Refreshes the location's records from the files of its concrete location (not those pending
    // "delete_on_server"): sizes only, or with hash and state. False when the concrete location is missing.
    bool UpdateLocationData(CloudLocation& location, bool sizesOnly);

    // Validates an answer (or a stored manifest) and applies it to the location's file records; false, with
    // nothing changed, when any test fails. Names ("location", "filename", "serverhash") must be one plain
    // path component and a given server hash 32 hexadecimal digits ("unknown" for a file never answered).
    // keepPendingOnConflict leaves a record's pending action as it is where the answer says "conflict".
    static bool UpdateLocalFromManifest(CloudLocation& location, const String& answer, bool keepPendingOnConflict);

    // The location's stored manifest text from "<CloudUser>/"; false when there is none. An empty or
    // unreadable manifest file is deleted.
    static bool GetManifestFromDisk(CloudLocation& location, String& out);
    static bool GetManifestFromDisk(const Ptr<ResourceDirectory>& directory, const String& fileName, String& out);
    // The whole stream's text up to its first NUL; false with corrupt set for a missing or empty stream or a
    // failed read.
    static bool ReadManifest(const Ptr<DataStream>& stream, String& out, bool& corrupt);

private:
    NetworkCloudSync() = default;
    ~NetworkCloudSync();

    Map<String, CloudLocation> mLocations;
    String mVolatilePath;
    Ptr<ResourceDirectory> mpCloudUserDirectory;
    Ptr<ResourceDirectory> mpCloudUserSpaceDirectory;
    Map<String, CloudSyncCallbacks> mResolveCallbacks;

    static inline NetworkCloudSync* sgInstance = nullptr;
};
