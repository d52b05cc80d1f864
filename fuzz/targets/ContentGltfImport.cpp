// Reads arbitrary bytes as a glTF model of vhcontent mesh (tinygltf and the glue that reads its accessors):
// a damaged model, an accessor past its buffer view or buffer, a bad index or joint must be refused with a
// one-line reason, never a crash, a hang or a read outside the buffers. In memory a model may name no file.
// What imports is consistent: whole triangles, indices within the vertices, attributes of the vertex count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ContentGltf.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vhcontent::GltfModel model;
    std::string error;
    if (!vhcontent::ImportGltf(data, size, std::string(), model, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos && model.mPrimitives.empty());
        return 0;
    }
    for (const vhcontent::GltfPrimitive& p : model.mPrimitives) {
        const size_t vertices = p.mPositions.size() / 3;
        Check(vertices > 0 && p.mIndices.size() % 3 == 0);
        Check(p.mNormals.empty() || p.mNormals.size() == vertices * 3);
        Check(p.mTexCoords.empty() || p.mTexCoords.size() == vertices * 2);
        Check(p.mJoints.size() == p.mWeights.size() && (p.mJoints.empty() || p.mJoints.size() == vertices * 4));
        for (const uint32_t index : p.mIndices) Check(index < vertices);
        for (const uint16_t joint : p.mJoints) Check(joint < model.mJointNames.size());
        Check(p.mMaterial < int(model.mMaterials.size()));
    }
    return 0;
}
