// vhcontent mesh: a glTF model (ContentGltf.h) written as one ".d3dmesh" by the engine's own mesh code and
// meta stream, with its materials (".prop", tools/vhpack/MaterialWriter.h) and their base-colour textures
// beside it: the meshes of the default scene as its nodes place them, every primitive of every instance one
// batch of one level over one vertex state (position, then normal, texture coordinates 0 and the four bone
// weights and indices when the source has them), bounds per batch and for the whole, a material slot per
// material, a bone palette of the skin's joints. No file beside OUT that another model wrote is replaced.
// The file is read back by the engine's loader before it is put in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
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

Vector3 PositionAt(const uint8_t* vertices, size_t stride, uint32_t index) {
    float p[3];
    std::memcpy(p, vertices + size_t(index) * stride, 12);
    return Vector3(p[0], p[1], p[2]);
}

uint32_t IndexAt(const void* indices, bool wide, size_t k) {
    return wide ? static_cast<const uint32_t*>(indices)[k] : static_cast<const uint16_t*>(indices)[k];
}

// The box of the vertices a batch's indices reach (as placed in the vertex buffer), and the sphere about its
// centre through the farthest of them.
Bounds BoundsOf(const uint8_t* vertices, size_t stride, const void* indices, bool wide, size_t start, size_t count) {
    Vector3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    for (size_t i = start; i < start + count; ++i) {
        const Vector3 p = PositionAt(vertices, stride, IndexAt(indices, wide, i));
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    Bounds b;
    b.mBox.mMin = low;
    b.mBox.mMax = high;
    const Vector3 centre((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    float radius = 0;
    for (size_t i = start; i < start + count; ++i) radius = std::max(radius, (PositionAt(vertices, stride, IndexAt(indices, wide, i)) - centre).Length());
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

// The stored mesh in `bytes` read by the engine's loader into `loaded`.
bool LoadMesh(const std::vector<uint8_t>& bytes, D3DMesh& loaded) {
    std::vector<uint8_t> copy = bytes;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), copy.data(), copy.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return false;
    const bool read = Serialize(loaded, in);
    in.Close();
    return read;
}

// The engine's loader reads the file back: the same vertex count, batches and palettes.
bool ReadsBack(const std::vector<uint8_t>& bytes, const D3DMesh& written) {
    D3DMesh loaded;
    const bool read = LoadMesh(bytes, loaded);
    const ZqMeshData& a = loaded.mMeshData;
    const ZqMeshData& b = written.mMeshData;
    return read && a.mVertexCount == b.mVertexCount && a.mLODs.GetSize() == 1 &&
           a.mLODs[0].mBatches.GetSize() == b.mLODs[0].mBatches.GetSize() && a.mMaterials.GetSize() == b.mMaterials.GetSize() &&
           a.mBonePalettes.GetSize() == b.mBonePalettes.GetSize() && a.mVertexStates.GetSize() == 1;
}

bool EndsWithPng(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
}

// One file the mesh writes beside OUT, its bytes made before any is written.
struct Output {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

// What each material is stored as: its file's name without ".prop" (a material the source left unnamed gets
// the mesh's name in front, "MESH_material<N>", so that two models never share one by accident) and its
// base-colour texture's name (the PNG's file name with ".d3dtx"; an image the model holds is
// "MESH_image<N>.d3dtx"), or empty.
struct MaterialNames {
    std::string mMaterial;
    std::string mTexture;
};

int NameMaterials(const GltfModel& model, const std::string& mesh, const std::string& in, std::vector<MaterialNames>& out) {
    for (size_t i = 0; i < model.mMaterials.size(); ++i) {
        const GltfMaterial& material = model.mMaterials[i];
        MaterialNames names;
        names.mMaterial = material.mbNamed ? material.mName : mesh + "_" + material.mName;
        for (size_t k = 0; k < out.size(); ++k)
            if (strcasecmp(out[k].mMaterial.c_str(), names.mMaterial.c_str()) == 0)
                return Fail("%s: material %zu: its name '%s' is material %zu's too", Printable(in).c_str(), i,
                            Printable(names.mMaterial).c_str(), k);
        if (!material.mBaseColorFile.empty()) {
            if (!EndsWithPng(material.mBaseColorFile))
                return Fail("%s: material %zu: its texture '%s' is not a PNG", Printable(in).c_str(), i,
                            Printable(material.mBaseColorFile).c_str());
            names.mTexture = material.mBaseColorFile.substr(0, material.mBaseColorFile.size() - 4) + ".d3dtx";
        } else if (material.mpBaseColorData) {
            names.mTexture = mesh + "_image" + std::to_string(material.mImage) + ".d3dtx";
        }
        out.push_back(std::move(names));
    }
    return kExitOk;
}

// Each material as "NAME.prop", its base-colour PNG (beside the model, or held in it) converted to its
// texture (sRGB, every level) and named as its diffuse texture; a texture two materials share once.
int MakeMaterials(const GltfModel& model, const std::vector<MaterialNames>& names, const std::string& modelFolder,
                  const std::string& in, std::vector<Output>& outputs) {
    for (size_t i = 0; i < model.mMaterials.size(); ++i) {
        const GltfMaterial& material = model.mMaterials[i];
        const std::string& texture = names[i].mTexture;
        bool made = texture.empty();
        for (const Output& output : outputs) made = made || output.mName == texture;
        if (!made) {
            Output converted{texture, {}};
            int status = kExitOk;
            if (!material.mBaseColorFile.empty()) {
                const std::string path = modelFolder + "/" + material.mBaseColorFile;
                std::string png, error;
                if (!ReadInputFile(path, uint64_t(256) << 20, png, error)) return Fail("%s: %s", Printable(path).c_str(), error.c_str());
                status = EncodeTexture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), path, material.mBaseColorFile, texture,
                                       MipFilter::kSrgb, true, converted.mBytes);
            } else {
                const std::string what = in + ": image " + std::to_string(material.mImage);
                static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                if (material.mBaseColorSize < 8 || std::memcmp(material.mpBaseColorData, kSignature, 8) != 0)
                    return Fail("%s: the base colour of material %zu is not a PNG (only PNG images are converted)",
                                Printable(what).c_str(), i);
                status = EncodeTexture(material.mpBaseColorData, material.mBaseColorSize, what, texture, texture, MipFilter::kSrgb,
                                       true, converted.mBytes);
            }
            if (status != kExitOk) return status;
            outputs.push_back(std::move(converted));
        }
        PropertySet set;
        vhpack::MaterialSpecular specular;
        std::copy(material.mSpecularColor, material.mSpecularColor + 3, specular.mColor);
        specular.mPower = material.mSpecularPower;
        vhpack::MakeMaterial(names[i].mMaterial, texture, set, material.mbSpecular ? &specular : nullptr);
        MetaStream stream;
        Ptr<DataStream> file;
        if (stream.AttachToTempStream(ResourceAddress(), MetaStreamParams()) &&
            PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) == eMetaOpResultSuccess)
            file = stream.CloseAndDetachStream();
        Output written{names[i].mMaterial + ".prop", std::vector<uint8_t>(file ? size_t(file->GetSize()) : 0)};
        DataStreamOp read;
        read.mpBuffer = written.mBytes.data();
        read.mSize = uint32_t(written.mBytes.size());
        if (!file || !file->Read(read) || read.mProcessedBytes != written.mBytes.size())
            return Fail("%s: the material could not be written", Printable(written.mName).c_str());
        outputs.push_back(std::move(written));
    }
    return kExitOk;
}

// The mesh refuses to replace a file beside OUT that another model wrote: a file already there is replaced
// only when it holds the very bytes, or when the mesh already at OUT (an earlier conversion of it) names it
// as one of its materials or textures.
int CheckOwnership(const std::string& out, const std::string& folder, const std::vector<Output>& outputs) {
    std::vector<Symbol> owned;
    std::string bytes, error;
    if (ReadInputFile(out, kMaxModelBytes, bytes, error)) {
        D3DMesh earlier;
        if (LoadMesh(std::vector<uint8_t>(bytes.begin(), bytes.end()), earlier)) {
            const ZqMeshData& d = earlier.mMeshData;
            for (int i = 0; i < d.mMaterials.GetSize(); ++i) owned.push_back(d.mMaterials[i].mhMaterial.GetObjectName());
            for (int i = 0; i < d.mTextures.GetSize(); ++i) owned.push_back(d.mTextures[i].mNameSymbol);
        }
    }
    for (const Output& output : outputs) {
        const std::string path = folder + "/" + output.mName;
        std::error_code code;
        if (!std::filesystem::exists(path, code) && !code) continue;
        if (ReadInputFile(path, uint64_t(1) << 30, bytes, error) && bytes.size() == output.mBytes.size() &&
            std::memcmp(bytes.data(), output.mBytes.data(), bytes.size()) == 0)
            continue;
        if (std::find(owned.begin(), owned.end(), Symbol(output.mName.c_str())) != owned.end()) continue;
        return Fail("%s: is there already and the mesh at '%s' does not name it (another model's file?): not replaced, nothing written",
                    Printable(path).c_str(), Printable(out).c_str());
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
    if (!model.mDropped.empty()) vhpack::Note("%s: not carried: %s", Printable(in).c_str(), Printable(model.mDropped).c_str());
    if (model.mJointNames.size() > kMaxJoints)
        return Fail("%s: skin 0: %zu joints, more than %zu", Printable(in).c_str(), model.mJointNames.size(), kMaxJoints);

    // One vertex layout for all: what every primitive has.
    bool normals = true, texCoords = true, skinned = true;
    size_t vertexCount = 0, indexCount = 0;
    for (const GltfPrimitive& p : model.mPrimitives) {
        normals = normals && !p.mNormals.Empty();
        texCoords = texCoords && !p.mTexCoords.Empty();
        skinned = skinned && p.mbSkinned;
        vertexCount += p.VertexCount();
        indexCount += p.IndexCount();
    }
    if (vertexCount > kMaxGltfElements || indexCount > kMaxGltfElements)
        return Fail("%s: %zu vertices and %zu indices, more than %zu", Printable(in).c_str(), vertexCount, indexCount, kMaxGltfElements);

    std::vector<MaterialNames> materialNames;
    if (const int status = NameMaterials(model, name, in, materialNames); status != kExitOk) return status;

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
        for (const MaterialNames& names : materialNames) {
            ZqMeshMaterial* slot = d.mMaterials.Push_Back();
            slot->mhMaterial = Symbol((names.mMaterial + ".prop").c_str());
            slot->mBaseMaterialName = Symbol(names.mMaterial.c_str());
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
        std::vector<Output> outputs;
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
                const Bounds bounds = BoundsOf(v, vertices->mStride, indices, wide, start, indexTotal);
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
            // The materials and their textures are made once every value has passed its check, and written
            // with the mesh, so that a refused model leaves no file.
            if (result == kExitOk) result = MakeMaterials(model, materialNames, modelFolder, in, outputs);
            if (result == kExitOk) result = CheckOwnership(out, folder, outputs);
        }
        if (result == kExitOk) {
            // The whole sphere: about the whole box's centre, through the farthest vertex.
            const Vector3 centre((whole.mBox.mMin.x + whole.mBox.mMax.x) * 0.5f, (whole.mBox.mMin.y + whole.mBox.mMax.y) * 0.5f,
                                 (whole.mBox.mMin.z + whole.mBox.mMax.z) * 0.5f);
            float radius = 0;
            for (size_t k = 0; k < vertexCount; ++k) radius = std::max(radius, (PositionAt(v, vertices->mStride, uint32_t(k)) - centre).Length());
            d.mBoundingBox = lod->mBoundingBox = whole.mBox;
            d.mBoundingSphere = lod->mBoundingSphere = Sphere(centre, radius);
            // Each base-colour texture is also one of the mesh's textures: a mesh object asks for the mip levels
            // of its mesh's textures only, so a texture left out would never stream in. No area is given: the
            // texture is asked for whole.
            for (const MaterialNames& names : materialNames) {
                if (names.mTexture.empty()) continue;
                const std::string& texture = names.mTexture;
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
            for (size_t i = 0; result == kExitOk && i < outputs.size(); ++i) {
                const std::string path = folder + "/" + outputs[i].mName;
                if (!vhpack::WriteWholeFile(path, outputs[i].mBytes, error)) result = Fail("%s: %s", Printable(path).c_str(), error.c_str());
            }
            if (result == kExitOk && !vhpack::WriteWholeFile(out, bytes, error)) result = Fail("%s: %s", Printable(out).c_str(), error.c_str());
        }
    }
    ZqGFXResourceUtil::Shutdown();
    return result;
}

}  // namespace vhcontent
