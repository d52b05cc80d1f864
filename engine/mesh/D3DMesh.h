#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "mesh/ZqMeshData.h"
#include "platform/VHPlatform.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/properties/ToolProps.h"
#include "resource/HandleBase.h"

// A mesh (".d3dmesh"): its name and stored version, its compiled mesh data, the resources embedded in its file
// and, once read, the property set that every mesh of its name shares (visibility and material overrides).
// Drawing objects register free callbacks to learn when the mesh lets its data go. docs/mesh.md.
class D3DMesh {
public:
    static constexpr char kMetaTypeName[] = "D3DMesh";
    static constexpr int32_t kVersion = 25;
    static constexpr int32_t kOldestVersion = 19;
    static constexpr int32_t kFirstVersionWithInternalResources = 22;

    String mName;
    int32_t mVersion = 0;
    HandleLock<PropertySet> mhMeshProperties;
    CallbacksBase mFreeResourcesCallbacks;
    ToolProps mToolProps;
    ZqMeshData mMeshData;
    DCArray<HandleBase> mInternalResources;

    D3DMesh() = default;
    // Shares the property set (with a lock of its own), the vertex states and the embedded resources; starts
    // without free callbacks.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    ~D3DMesh();

    // Calls the free callbacks, clears the mesh data, deletes the embedded objects and empties both lists.
    void FreeResources();
    void _SetInternalResources(const Set<HandleBase>& resources);
    // Finds or makes the shared property set "\"<name>\" Mesh Properties".
    void InitializePropertySet();
    static int GetMaxBonesPerPalette(PlatformType platform);
    static MetaOpResult SerializeAsyncInternalResources(MetaStream& stream, D3DMesh& mesh);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(AddToCache);
    // Version 19 to 25 read (25 written); every index of the mesh data is checked after the read, and a mesh
    // that points outside its own arrays or buffers fails with one console line.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(PreloadDependantResources);
    META_DECLARE_OPERATION(GetEstimatedVramUsage);
};

namespace ZqMeshUtil {
bool CheckMaterialOverride(const HandleBase& mesh, const ZqMeshData& data, unsigned materialIndex,
                           const Handle<PropertySet>& material);
}  // namespace ZqMeshUtil
