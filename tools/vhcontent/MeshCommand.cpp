// vhcontent mesh: a glTF model (ContentGltf.h) written as one ".d3dmesh" by the engine's own mesh code and
// meta stream, with its materials (".prop", tools/vhpack/MaterialWriter.h) and their base-colour textures
// beside it: every primitive one batch of one level over one vertex state (position, then normal, texture
// coordinates 0 and the four bone weights and indices when the source has them), bounds per batch and for
// the whole, a material slot per material, a bone palette of the skin's joints. The file is read back by
// the engine's loader before it is put in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "../vhpack/MaterialWriter.h"
#include "../vhpack/TextureWriter.h"
#include "ContentGltf.h"
#include "ContentTool.h"
#include "mesh/D3DMesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr uint64_t kMaxModelBytes = uint64_t(1) << 30;
constexpr size_t kMaxJoints = 256;  // a bone index is one byte

struct Bounds {
    BoundingBox mBox;
    Sphere mSphere;
};

// The box of the vertices the primitive's indices reach, and the sphere about its centre through the
// farthest of them.
Bounds BoundsOf(const GltfPrimitive& primitive) {
    Vector3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    const size_t count = primitive.IndexCount();
    for (size_t i = 0; i < count; ++i) {
        float p[3];
        primitive.mPositions.Floats(primitive.Index(i), p);
        low = Vector3(std::min(low.x, p[0]), std::min(low.y, p[1]), std::min(low.z, p[2]));
        high = Vector3(std::max(high.x, p[0]), std::max(high.y, p[1]), std::max(high.z, p[2]));
    }
    Bounds b;
    b.mBox.mMin = low;
    b.mBox.mMax = high;
    const Vector3 centre((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    float radius = 0;
    for (size_t i = 0; i < count; ++i) {
        float p[3];
        primitive.mPositions.Floats(primitive.Index(i), p);
        const float dx = p[0] - centre.x, dy = p[1] - centre.y, dz = p[2] - centre.z;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    b.mSphere = Sphere(centre, radius);
    return b;
}

void Grow(Bounds& whole, const Bounds& part, bool first) {
    if (first) {
        whole.mBox = part.mBox;
        return;
    }
    const Vector3& a = part.mBox.mMin;
    const Vector3& b = part.mBox.mMax;
    whole.mBox.mMin = Vector3(std::min(whole.mBox.mMin.x, a.x), std::min(whole.mBox.mMin.y, a.y), std::min(whole.mBox.mMin.z, a.z));
    whole.mBox.mMax = Vector3(std::max(whole.mBox.mMax.x, b.x), std::max(whole.mBox.mMax.y, b.y), std::max(whole.mBox.mMax.z, b.z));
}

bool Serialize(D3DMesh& mesh, MetaStream& stream) {
    return PerformMetaOperation(&mesh, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) ==
           eMetaOpResultSuccess;
}

bool WriteMesh(D3DMesh& mesh, std::vector<uint8_t>& bytes) {
    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams()) || !Serialize(mesh, stream)) return false;
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (!file) return false;
    bytes.assign(size_t(file->GetSize()), 0);
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    return file->Read(read) && read.mProcessedBytes == bytes.size();
}

// The engine's loader reads the file back: the same vertex count, batches and palettes.
bool ReadsBack(const std::vector<uint8_t>& bytes, const D3DMesh& written) {
    std::vector<uint8_t> copy = bytes;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), copy.data(), copy.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return false;
    D3DMesh loaded;
    const bool read = Serialize(loaded, in);
    in.Close();
    const ZqMeshData& a = loaded.mMeshData;
    const ZqMeshData& b = written.mMeshData;
    return read && a.mVertexCount == b.mVertexCount && a.mLODs.GetSize() == 1 &&
           a.mLODs[0].mBatches.GetSize() == b.mLODs[0].mBatches.GetSize() && a.mMaterials.GetSize() == b.mMaterials.GetSize() &&
           a.mBonePalettes.GetSize() == b.mBonePalettes.GetSize() && a.mVertexStates.GetSize() == 1;
}

bool EndsWithPng(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
}

// Each material as "NAME.prop" in `folder`, its base-colour PNG (beside the model) converted to
// "STEM.d3dtx" there (sRGB, every level) and named as its diffuse texture.
int WriteMaterials(const GltfModel& model, const std::string& modelFolder, const std::string& folder, const std::string& in) {
    for (size_t i = 0; i < model.mMaterials.size(); ++i) {
        const GltfMaterial& material = model.mMaterials[i];
        std::string texture;
        if (!material.mBaseColorFile.empty()) {
            if (!EndsWithPng(material.mBaseColorFile))
                return Fail("%s: material %zu: its texture '%s' is not a PNG", Printable(in).c_str(), i,
                            Printable(material.mBaseColorFile).c_str());
            texture = material.mBaseColorFile.substr(0, material.mBaseColorFile.size() - 4) + ".d3dtx";
            const int status = ConvertTexture(modelFolder + "/" + material.mBaseColorFile, folder + "/" + texture,
                                              MipFilter::kSrgb, true);
            if (status != kExitOk) return status;
        }
        PropertySet set;
        vhpack::MaterialSpecular specular;
        std::copy(material.mSpecularColor, material.mSpecularColor + 3, specular.mColor);
        specular.mPower = material.mSpecularPower;
        vhpack::MakeMaterial(material.mName, texture, set, material.mbSpecular ? &specular : nullptr);
        MetaStream stream;
        Ptr<DataStream> file;
        if (stream.AttachToTempStream(ResourceAddress(), MetaStreamParams()) &&
            PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) == eMetaOpResultSuccess)
            file = stream.CloseAndDetachStream();
        std::vector<uint8_t> bytes(file ? size_t(file->GetSize()) : 0);
        DataStreamOp read;
        read.mpBuffer = bytes.data();
        read.mSize = uint32_t(bytes.size());
        const std::string out = folder + "/" + material.mName + ".prop";
        if (!file || !file->Read(read) || read.mProcessedBytes != bytes.size())
            return Fail("%s: the material could not be written", Printable(out).c_str());
        std::string error;
        if (!vhpack::WriteWholeFile(out, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    }
    return kExitOk;
}

}  // namespace

int RunMesh(const Arguments& arguments) {
    const std::string& in = arguments.mOperands[0];
    const std::string& out = arguments.mOperands[1];
    std::string name = BaseName(out);
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".d3dmesh") == 0) name.resize(name.size() - 8);
    if (!IsBareResourceName(name)) return Refuse("mesh", "'%s' does not end in a resource name", Printable(out).c_str());

    std::string source, error;
    if (!ReadInputFile(in, kMaxModelBytes, source, error)) return Fail("%s: %s", Printable(in).c_str(), error.c_str());
    const size_t slash = in.find_last_of('/');
    const std::string modelFolder = slash == std::string::npos ? "." : in.substr(0, slash);
    const size_t outSlash = out.find_last_of('/');
    const std::string folder = outSlash == std::string::npos ? "." : out.substr(0, outSlash);
    GltfModel model;
    // The values are checked as they are copied into the mesh's buffers, so they are read once.
    if (!ImportGltf(reinterpret_cast<const uint8_t*>(source.data()), source.size(), modelFolder, model, error,
                    GltfValueChecks::kOnReadOut))
        return Fail("%s: %s", Printable(in).c_str(), Printable(error).c_str());
    source = std::string();  // the model holds its own buffers
    if (model.mJointNames.size() > kMaxJoints)
        return Fail("%s: skin 0: %zu joints, more than %zu", Printable(in).c_str(), model.mJointNames.size(), kMaxJoints);

    // One vertex layout for all: what every primitive has.
    bool normals = true, texCoords = true, skinned = true;
    size_t vertexCount = 0, indexCount = 0;
    for (const GltfPrimitive& p : model.mPrimitives) {
        normals = normals && !p.mNormals.Empty();
        texCoords = texCoords && !p.mTexCoords.Empty();
        skinned = skinned && !p.mJoints.Empty();
        vertexCount += p.VertexCount();
        indexCount += p.IndexCount();
    }
    if (vertexCount > kMaxGltfElements || indexCount > kMaxGltfElements)
        return Fail("%s: %zu vertices and %zu indices, more than %zu", Printable(in).c_str(), vertexCount, indexCount, kMaxGltfElements);

    vhpack::StartTextureLayer();
    ZqGFXResourceUtil::Initialize();
    int result = kExitOk;
    {
        D3DMesh mesh;
        mesh.mName = String(name.c_str());
        ZqMeshData& d = mesh.mMeshData;
        d.mPropertyKeyBase = Symbol(name.c_str());
        d.mVertexCount = uint32_t(vertexCount);
        d.mVertexStreams.mWords[0] = 1u << 0 | (normals ? 1u << 1 : 0) | (texCoords ? 1u << 28 : 0) |
                                     (skinned ? 1u << 3 | 1u << 4 : 0);
        if (skinned) d.mFlags |= ZqMeshData::kFlagDeformable;
        for (const GltfMaterial& source : model.mMaterials) {
            ZqMeshMaterial* slot = d.mMaterials.Push_Back();
            slot->mhMaterial = Symbol((source.mName + ".prop").c_str());
            slot->mBaseMaterialName = Symbol(source.mName.c_str());
        }
        if (skinned) {
            DCArray<ZqMeshBonePaletteEntry>* palette = d.mBonePalettes.Push_Back();
            for (const std::string& joint : model.mJointNames) palette->Push_Back()->mBoneName = Symbol(joint.c_str());
        }
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        lod->mVertexStreams = d.mVertexStreams;

        ZqMeshBufferFormatEntry layout[5];
        uint32_t entries = 0;
        layout[entries++] = {eGFXPlatformVertexFormat_Float3, eGFXPlatformAttribute_Position, 0};
        if (normals) layout[entries++] = {eGFXPlatformVertexFormat_Float3, eGFXPlatformAttribute_Normal, 0};
        if (texCoords) layout[entries++] = {eGFXPlatformVertexFormat_Float2, eGFXPlatformAttribute_TexCoord, 0};
        if (skinned) {
            layout[entries++] = {eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_BlendWeight, 0};
            layout[entries++] = {GFXPlatformVertexFormat(23), eGFXPlatformAttribute_BlendIndex, 0};  // U8 x 4
        }
        Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
        ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, uint32_t(vertexCount), layout, entries,
                                                                eGFXPlatformUsage_Static, eGFXPlatformVertexFrequency_Vertex, nullptr);
        const bool wide = vertexCount > 65535;
        state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(uint32_t(indexCount), wide ? eGFXPlatformIndexFormat_U32 : eGFXPlatformIndexFormat_U16,
                                                             eGFXPlatformUsage_Static);
        auto* v = vertices ? static_cast<uint8_t*>(ZqMeshUtil::AllocateBuffer(*vertices)) : nullptr;
        void* indices = state->mpIndexBuffer ? ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer) : nullptr;
        Bounds whole;
        if (!v || !indices) {
            result = Fail("%s: no buffers for %zu vertices", Printable(in).c_str(), vertexCount);
        } else {
            uint32_t base = 0, start = 0;
            for (size_t i = 0; i < model.mPrimitives.size(); ++i) {
                const GltfPrimitive& p = model.mPrimitives[i];
                const size_t count = p.VertexCount();
                uint32_t low = 0, high = 0;
                const size_t indexTotal = p.IndexCount();
                void* indexOut = wide ? static_cast<void*>(static_cast<uint32_t*>(indices) + start)
                                      : static_cast<void*>(static_cast<uint16_t*>(indices) + start);
                if (!ReadGltfPrimitive(p, normals, texCoords, skinned, v + size_t(base) * vertices->mStride, vertices->mStride,
                                       indexOut, wide, base, low, high, error)) {
                    result = Fail("%s: %s", Printable(in).c_str(), Printable(error).c_str());
                    break;
                }
                ZqMeshBatch* batch = lod->mBatches.Push_Back();
                const Bounds bounds = BoundsOf(p);
                batch->mBoundingBox = bounds.mBox;
                batch->mBoundingSphere = bounds.mSphere;
                batch->mMinVertIndex = indexTotal == 0 ? base : low;
                batch->mMaxVertIndex = indexTotal == 0 ? base : high;
                batch->mStartIndex = start;
                batch->mNumPrimitives = uint32_t(indexTotal / 3);
                batch->mMaterialIndex = p.mMaterial;
                batch->mBonePaletteIndex = skinned ? 0 : -1;
                batch->mBatchUsage = skinned ? 1 : 0;
                Grow(whole, bounds, i == 0);
                base += uint32_t(count);
                start += uint32_t(indexTotal);
            }
            // The materials and their textures are written once every value has passed its check, so that a
            // refused model leaves no file.
            if (result == kExitOk) result = WriteMaterials(model, modelFolder, folder, in);
        }
        if (result == kExitOk) {
            // The whole sphere: about the whole box's centre, through the farthest vertex.
            const Vector3 centre((whole.mBox.mMin.x + whole.mBox.mMax.x) * 0.5f, (whole.mBox.mMin.y + whole.mBox.mMax.y) * 0.5f,
                                 (whole.mBox.mMin.z + whole.mBox.mMax.z) * 0.5f);
            float radius = 0;
            for (const GltfPrimitive& p : model.mPrimitives)
                for (size_t k = 0; k < p.VertexCount(); ++k) {
                    float q[3];
                    p.mPositions.Floats(k, q);
                    const float dx = q[0] - centre.x, dy = q[1] - centre.y, dz = q[2] - centre.z;
                    radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
                }
            d.mBoundingBox = lod->mBoundingBox = whole.mBox;
            d.mBoundingSphere = lod->mBoundingSphere = Sphere(centre, radius);
            // Each base-colour texture is also one of the mesh's textures: a mesh object asks for the mip levels
            // of its mesh's textures only, so a texture left out would never stream in. No area is given: the
            // texture is asked for whole.
            for (const GltfMaterial& source : model.mMaterials) {
                if (source.mBaseColorFile.empty()) continue;
                const std::string texture = source.mBaseColorFile.substr(0, source.mBaseColorFile.size() - 4) + ".d3dtx";
                bool listed = false;
                for (int t = 0; t < d.mTextures.GetSize(); ++t)
                    listed = listed || d.mTextures[t].mNameSymbol == Symbol(texture.c_str());
                if (listed) continue;
                ZqMeshTexture* entry = d.mTextures.Push_Back();
                entry->mhTexture = Symbol(texture.c_str());
                entry->mNameSymbol = Symbol(texture.c_str());
                entry->mBoundingBox = d.mBoundingBox;
                entry->mBoundingSphere = d.mBoundingSphere;
            }
            d.mVertexStates.Push_Back(state);
            std::vector<uint8_t> bytes;
            if (!WriteMesh(mesh, bytes)) result = Fail("%s: the mesh could not be written", Printable(out).c_str());
            else if (!ReadsBack(bytes, mesh)) result = Fail("%s: the engine's loader does not read back the mesh written", Printable(out).c_str());
            else if (!vhpack::WriteWholeFile(out, bytes, error)) result = Fail("%s: %s", Printable(out).c_str(), error.c_str());
        }
    }
    ZqGFXResourceUtil::Shutdown();
    return result;
}

}  // namespace vhcontent
