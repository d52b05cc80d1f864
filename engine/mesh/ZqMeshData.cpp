#include "mesh/ZqMeshData.h"

#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqTexture.h"
#include "stream/MetaStream.h"

namespace {

// The stored form is written field by field here: every member in table order, the types the format keeps
// in blocks inside blocks. A reader checks each stored count against the bytes left before it allocates.
class MeshSerializer {
public:
    explicit MeshSerializer(MetaStream& stream) : mStream(stream), mbRead(stream.IsRead()) {}

    bool Reading() const { return mbRead; }
    int Result() const { return mResult; }
    bool Ok() const { return mResult == 1; }
    void Fail(int result) {
        if (mResult == 1) mResult = result;
    }

    void U32(uint32_t& v) { mStream.serialize_uint32(v); }
    void I32(int32_t& v) { mStream.serialize_int32(v); }
    void F(float& v) { mStream.serialize_float(v); }
    void U16(uint16_t& v) { mStream.serialize_uint16(v); }
    void Sym(Symbol& v) { mStream.serialize_Symbol(v); }
    void V2(Vector2& v) {
        F(v.x);
        F(v.y);
    }
    void V3(Vector3& v) {
        F(v.x);
        F(v.y);
        F(v.z);
    }
    void Box(BoundingBox& b) {
        V3(b.mMin);
        V3(b.mMax);
    }
    template <class Body>
    void Block(Body body) {
        mStream.BeginBlock();
        body();
        mStream.EndBlock();
    }
    void SphereBlock(Sphere& s) {
        Block([&] {
            V3(s.mCenter);
            F(s.mRadius);
        });
    }
    void Bits(BitSetBase<1>& b) {
        Block([&] { U32(b.mWords[0]); });
    }
    template <class T>
    void HandleBlock(Handle<T>& h) {
        Block([&] {
            Symbol name = mbRead ? Symbol() : h.GetObjectName();
            Sym(name);
            if (mbRead && name.GetCRC() != 0) h = name;
        });
    }
    // An array: the count, then each element; `minBytes` is the least an element takes in the stream.
    template <class T, class Element>
    void Array(DCArray<T>& array, uint32_t minBytes, Element element) {
        int32_t count = array.GetSize();
        I32(count);
        if (mbRead) {
            if (count < 0 || uint64_t(count) * minBytes > mStream.GetBytesLeftToRead()) {
                Fail(0);
                return;
            }
            array.Clear(0);
            if (!array.SetSize(count)) {
                Fail(3);
                return;
            }
        }
        for (int i = 0; i < count && Ok(); ++i) element(array[i]);
    }
    template <class T, class Element>
    void ArrayBlock(DCArray<T>& array, uint32_t minBytes, Element element) {
        Block([&] { Array(array, minBytes, element); });
    }
    bool Errors() { return mStream.CheckForErrors(); }

    MetaStream& mStream;

private:
    const bool mbRead;
    int mResult = 1;
};

void Batch(MeshSerializer& s, ZqMeshBatch& b) {
    s.Box(b.mBoundingBox);
    s.SphereBlock(b.mBoundingSphere);
    s.U32(b.mBatchUsage);
    s.U32(b.mMinVertIndex);
    s.U32(b.mMaxVertIndex);
    s.U32(b.mStartIndex);
    s.U32(b.mNumPrimitives);
    s.Block([&] {
        if (b.mTextureIndices.SerializeAsync(s.mStream) != 1) s.Fail(0);
    });
    s.I32(b.mMaterialIndex);
    s.I32(b.mBonePaletteIndex);
    s.I32(b.mLocalTransformIndex);
    if (s.Reading()) ZqMeshUtil::UpdateBatchFeatures(b);
}

void LOD(MeshSerializer& s, ZqMeshLOD& lod) {
    s.ArrayBlock(lod.mBatches, 60, [&](ZqMeshBatch& b) { Batch(s, b); });
    s.Bits(lod.mVertexStreams);
    s.Box(lod.mBoundingBox);
    s.SphereBlock(lod.mBoundingSphere);
    s.U32(lod.mVertexStateIndex);
    s.F(lod.mPixelSize);
}

void BoneEntry(MeshSerializer& s, ZqMeshBonePaletteEntry& e) {
    s.Sym(e.mBoneName);
    s.Box(e.mBoundingBox);
    s.SphereBlock(e.mBoundingSphere);
    s.I32(e.mNumVerts);
}

void TransformEntry(MeshSerializer& s, ZqMeshLocalTransformEntry& e) {
    s.Block([&] {
        Quaternion& q = e.mTransform.mRot;
        s.F(q.x);
        s.F(q.y);
        s.F(q.z);
        s.F(q.w);
        s.V3(e.mTransform.mTrans);
    });
    s.I32(e.mCameraFacingType);
}

void Members(MeshSerializer& s, ZqMeshData& d) {
    s.ArrayBlock(d.mLODs, 4, [&](ZqMeshLOD& lod) { LOD(s, lod); });
    s.ArrayBlock(d.mTextures, 36, [&](ZqMeshTexture& t) {
        s.I32(t.mTextureType);
        s.HandleBlock(t.mhTexture);
        s.Sym(t.mNameSymbol);
        s.Box(t.mBoundingBox);
        s.SphereBlock(t.mBoundingSphere);
        s.F(t.mMaxObjAreaPerUVArea);
        s.F(t.mAverageObjAreaPerUVArea);
    });
    s.ArrayBlock(d.mMaterials, 36, [&](ZqMeshMaterial& m) {
        s.HandleBlock(m.mhMaterial);
        s.Sym(m.mBaseMaterialName);
        s.Box(m.mBoundingBox);
        s.SphereBlock(m.mBoundingSphere);
        s.U32(m.mFlags);
    });
    s.ArrayBlock(d.mMaterialOverrides, 8, [&](ZqMeshMaterialOverride& o) {
        s.HandleBlock(o.mhOverrideMaterial);
        s.U32(o.mMaterialIndex);
    });
    s.ArrayBlock(d.mBonePalettes, 4, [&](DCArray<ZqMeshBonePaletteEntry>& palette) {
        s.Array(palette, 40, [&](ZqMeshBonePaletteEntry& e) { BoneEntry(s, e); });
    });
    s.ArrayBlock(d.mLocalTransformPalettes, 4, [&](DCArray<ZqMeshLocalTransformEntry>& palette) {
        s.Array(palette, 8, [&](ZqMeshLocalTransformEntry& e) { TransformEntry(s, e); });
    });
    s.Block([&] {
        s.Bits(d.mMaterialRequirements.mPasses);
        s.Bits(d.mMaterialRequirements.mChannels);
        s.Bits(d.mMaterialRequirements.mInputs);
    });
    s.Bits(d.mVertexStreams);
    s.Box(d.mBoundingBox);
    s.SphereBlock(d.mBoundingSphere);
    s.I32(d.mEndianType);
    s.Sym(d.mPropertyKeyBase);
    s.U32(d.mVertexCount);
    s.U32(d.mFlags);
}

void TexCoordTransforms(MeshSerializer& s, ZqMeshData& d) {
    if (s.Reading()) {
        for (auto& t : d.mTexCoordTransforms) t = ZqMeshTexCoordTransform();
        uint32_t count = 0;
        s.U32(count);
        if (count > ZqMeshData::kTexCoordTransforms) {
            s.Fail(0);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t slot = ~0u;
            ZqMeshTexCoordTransform t;
            s.U32(slot);
            s.V2(t.mScale);
            s.V2(t.mOffset);
            // A slot past the four is read and dropped.
            if (slot < ZqMeshData::kTexCoordTransforms) d.mTexCoordTransforms[slot] = t;
        }
        return;
    }
    uint32_t count = 0;
    for (const auto& t : d.mTexCoordTransforms) count += t.IsIdentity() ? 0 : 1;
    s.U32(count);
    for (uint32_t slot = 0; slot < ZqMeshData::kTexCoordTransforms; ++slot) {
        ZqMeshTexCoordTransform& t = d.mTexCoordTransforms[slot];
        if (t.IsIdentity()) continue;
        s.U32(slot);
        s.V2(t.mScale);
        s.V2(t.mOffset);
    }
}

void CPUSkinning(MeshSerializer& s, ZqMeshCPUSkinningData& c) {
    s.ArrayBlock(c.mEntries, 16, [&](ZqMeshCPUSkinningEntry& e) {
        s.U32(e.mNumVerts);
        s.U32(e.mBoneCount);
        for (uint16_t& b : e.mBoneIndices) s.U16(b);
    });
    s.I32(c.mPositionFormat);
    s.I32(c.mWeightFormat);
    s.I32(c.mNormalFormat);
    s.Bits(c.mVertexStreams);
    s.U32(c.mNormalCount);
    s.U32(c.mVertexSize);
    s.Block([&] {
        int32_t size = c.mData.mDataSize;
        s.I32(size);
        if (s.Reading()) {
            if (size < 0 || uint64_t(size) > s.mStream.GetBytesLeftToRead()) {
                s.Fail(0);
                return;
            }
            if (!c.mData.SetData(size, nullptr, 16)) {
                s.Fail(3);
                return;
            }
        }
        if (size > 0) s.mStream.serialize_bytes(c.mData.mpData, uint32_t(size));
    });
}

bool ValidIndex(int32_t index, int size) { return index == -1 || (index >= 0 && index < size); }

}  // namespace

int ZqMeshData::SerializeAsync(MetaStream& stream, const char* meshName) {
    MeshSerializer s(stream);
    Members(s, *this);
    if (!s.Ok()) return s.Result();
    if (s.Errors()) return 0;
    TexCoordTransforms(s, *this);
    if (!s.Ok()) return s.Result();

    if ((mFlags & kFlagCPUSkinning) != 0) {
        if (s.Reading()) mpCPUSkinningData = new ZqMeshCPUSkinningData();
        if (!mpCPUSkinningData) return 3;
        CPUSkinning(s, *mpCPUSkinningData);
        if (!s.Ok()) return s.Result();
    }

    int32_t count = mVertexStates.GetSize();
    s.I32(count);
    if (s.Reading()) {
        // A stored state takes at least its three counts, its index flag and a buffer record.
        if (count < 0 || uint64_t(count) * 13 > stream.GetBytesLeftToRead()) return 0;
        mVertexStates.Clear(0);
        if (!mVertexStates.SetSize(count)) return 3;
    }
    for (int i = 0; i < count; ++i) {
        if (s.Reading()) mVertexStates[i] = new ZqMeshVertexState();
        if (!mVertexStates[i]) return 3;
        const String owner = meshName != nullptr
                                 ? String("Mesh \"") + meshName + "\" vertex state " + String(i)
                                 : String();
        const int result = mVertexStates[i]->SerializeAsync(stream, meshName != nullptr ? owner.c_str() : nullptr);
        if (result != 1) return result;
    }
    return s.Errors() ? 0 : 1;
}

void ZqMeshUtil::Clear(ZqMeshData& data) {
    data.mLODs.Clear(0);
    data.mVertexStates.Clear(0);
    data.mTextures.Clear(0);
    data.mMaterials.Clear(0);
    data.mMaterialOverrides.Clear(0);
    data.mBonePalettes.Clear(0);
    data.mLocalTransformPalettes.Clear(0);
    data.mpCPUSkinningData = nullptr;
    data.mMaterialRequirements = ZqMaterialRequirements();
    data.mVertexStreams = BitSetBase<1>();
    data.mBoundingBox = BoundingBox();
    data.mBoundingSphere = Sphere();
    for (auto& t : data.mTexCoordTransforms) t = ZqMeshTexCoordTransform();
    data.mEndianType = 0;
    data.mPropertyKeyBase = Symbol();
    data.mVertexCount = 0;
    data.mFlags = 0;
}

void ZqMeshUtil::WaitForJobs(ZqMeshData& data) {
    for (int i = 0; i < data.mVertexStates.GetSize(); ++i)
        if (data.mVertexStates[i]) data.mVertexStates[i]->WaitJob();
}

unsigned ZqMeshUtil::GetGFXMemoryUsage(const ZqMeshData& data) {
    unsigned total = 0;
    for (int i = 0; i < data.mVertexStates.GetSize(); ++i)
        if (data.mVertexStates[i]) total += GetGFXMemoryUsage(*data.mVertexStates[i]);
    return total;
}

void ZqMeshUtil::UpdateBatchFeatures(ZqMeshBatch& batch) {
    uint32_t features = 0;
    if (batch.mTextureIndices.mIndex[0] >= 0) features = batch.mTextureIndices.mIndex[1] < 0 ? 0x8u : 0x18u;
    if ((batch.mBatchUsage & 0x1) != 0) {
        features |= 0x2;
        if ((batch.mBatchUsage & 0x2) != 0) features |= 0x4;
    }
    batch.mBatchFeatures = features;
}

Symbol ZqMeshUtil::GetFullAttributeName(const Symbol& base, const char* text) {
    return ZqMaterialUtil::GetFullAttributeName(base, text);
}

void ZqMeshUtil::CreateProperties(ZqMeshData& data, PropertySet& set) {
    PropertySet::KeyInfo* key = nullptr;
    PropertySet* holder = nullptr;
    set.GetKeyInfo(GetFullAttributeName(data.mPropertyKeyBase, "Visible"), key, holder, PropertySet::eKeyCreate);
    const bool visible = true;
    if (key != nullptr)
        key->SetValue(holder, &visible, MetaClassDescription_Typed<bool>::GetMetaClassDescription());
    for (int i = 0; i < data.mMaterials.GetSize(); ++i)
        set.SetKeyValue(GetFullAttributeName(data.mMaterials[i].mBaseMaterialName, "Material Override"),
                        Handle<PropertySet>(), true);
}

int ZqMeshUtil::GetLODIndex(const ZqMeshData& data, float pixelSize) {
    const int count = data.mLODs.GetSize();
    for (int i = 0; i + 1 < count; ++i)
        if (pixelSize > data.mLODs[i + 1].mPixelSize) return i;
    return count > 0 ? count - 1 : 0;
}

void ZqMeshUtil::GetTextures(Set<Symbol>& out, const ZqMeshData& data) {
    for (int i = 0; i < data.mTextures.GetSize(); ++i) out.insert(data.mTextures[i].mhTexture.GetObjectName());
    ZqMaterialQuery query;
    query.Set(eMaterialQuery_Textures);
    for (int i = 0; i < data.mMaterials.GetSize(); ++i) {
        const Handle<PropertySet>& material = data.mMaterials[i].mhMaterial;
        if (material.GetHandleObjectInfo() == nullptr || material.IsNotFound()) continue;
        if (auto* set = static_cast<PropertySet*>(material.GetHandleObjectPointer()))
            ZqMaterialUtil::GetProperties(out, *set, query);
    }
}

void ZqMeshUtil::GetMaterials(Set<Symbol>& out, const ZqMeshData& data) {
    for (int i = 0; i < data.mMaterials.GetSize(); ++i) out.insert(data.mMaterials[i].mhMaterial.GetObjectName());
}

void ZqMeshUtil::GetResources(Set<Symbol>& out, const ZqMeshData& data) {
    GetTextures(out, data);
    GetMaterials(out, data);
}

bool ZqMeshUtil::HasTexture(const ZqMeshData& data, const Symbol& name) {
    for (int i = 0; i < data.mTextures.GetSize(); ++i)
        if (data.mTextures[i].mhTexture.GetObjectName() == name) return true;
    return false;
}

void ZqMeshUtil::UpdateMaterialRequirements(ZqMaterialRequirements& requirements, const ZqMeshData& data,
                                            const ZqEffectQualities& qualities) {
    for (int i = 0; i < data.mMaterials.GetSize(); ++i)
        ZqMaterialUtil::UpdateMaterialRequirements(requirements, data.mMaterials[i].mhMaterial, qualities);
    for (int i = 0; i < data.mMaterialOverrides.GetSize(); ++i)
        ZqMaterialUtil::UpdateMaterialRequirements(requirements, data.mMaterialOverrides[i].mhOverrideMaterial,
                                                   qualities);
}

bool ZqMeshUtil::HasMaterialOverride(const ZqMeshData& data, int materialIndex, const Handle<PropertySet>& material) {
    for (int i = 0; i < data.mMaterialOverrides.GetSize(); ++i) {
        const ZqMeshMaterialOverride& o = data.mMaterialOverrides[i];
        if (int64_t(o.mMaterialIndex) == materialIndex && o.mhOverrideMaterial.EqualTo(material)) return true;
    }
    return false;
}

String ZqMeshUtil::FindInvalidIndex(const ZqMeshData& data) {
    auto where = [](const char* what, int lod, int batch) {
        return String(what) + " of batch " + String(batch) + " of level " + String(lod);
    };
    for (int l = 0; l < data.mLODs.GetSize(); ++l) {
        const ZqMeshLOD& lod = data.mLODs[l];
        const ZqMeshVertexState* state = nullptr;
        if (lod.mBatches.GetSize() > 0) {
            if (lod.mVertexStateIndex >= uint32_t(data.mVertexStates.GetSize()) ||
                !data.mVertexStates[int(lod.mVertexStateIndex)])
                return String("vertex state index ") + String(int(lod.mVertexStateIndex)) + " of level " + String(l);
            state = data.mVertexStates[int(lod.mVertexStateIndex)].get();
        }
        for (int b = 0; b < lod.mBatches.GetSize(); ++b) {
            const ZqMeshBatch& batch = lod.mBatches[b];
            if (!ValidIndex(batch.mMaterialIndex, data.mMaterials.GetSize())) return where("material index", l, b);
            if (!ValidIndex(batch.mBonePaletteIndex, data.mBonePalettes.GetSize()))
                return where("bone palette index", l, b);
            if (!ValidIndex(batch.mLocalTransformIndex, data.mLocalTransformPalettes.GetSize()))
                return where("local transform index", l, b);
            for (int32_t t : batch.mTextureIndices.mIndex)
                if (t >= data.mTextures.GetSize()) return where("texture index", l, b);
            if (batch.mNumPrimitives == 0) continue;
            const uint64_t indexEnd = uint64_t(batch.mStartIndex) + 3ull * batch.mNumPrimitives;
            if (!state->mpIndexBuffer || indexEnd > state->mpIndexBuffer->mCount) return where("index range", l, b);
            if (batch.mMinVertIndex > batch.mMaxVertIndex ||
                batch.mMaxVertIndex >= ZqMeshUtil::GetDrawableVertexCount(*state))
                return where("vertex range", l, b);
        }
    }
    return String();
}
