// The stored form of a texture: the members, a stream header, one region header per surface and the
// auxiliary records in the default section; the surfaces' bytes, smallest mip level first, in the async
// section. Reading keeps a data stream over those bytes for streaming; writing stores every surface.
#include <algorithm>
#include <vector>

#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/TextureUtility.h"
#include "render/ZqTexture.h"
#include "stream/MetaStream.h"

namespace {

void SerializeStreamHeader(MetaStream& stream, ZqTexture::StreamHeader& header) {
    stream.serialize_int32(header.mRegionCount);
    stream.serialize_int32(header.mAuxDataCount);
    stream.serialize_int32(header.mTotalDataSize);
}

void SerializeRegionHeader(MetaStream& stream, ZqTexture::RegionStreamHeader& region) {
    stream.serialize_int32(region.mFaceIndex);
    stream.serialize_int32(region.mMipIndex);
    stream.serialize_int32(region.mMipCount);
    stream.serialize_int32(region.mDataSize);
    stream.serialize_int32(region.mPitch);
}

void SerializeAuxiliaryData(MetaStream& stream, ZqTexture::AuxiliaryData& aux) {
    stream.serialize_Symbol(aux.mType);
    stream.BeginBlock();
    int32_t size = aux.mData.mDataSize;
    stream.serialize_int32(size);
    if (stream.IsRead()) {
        if (size > 0 && uint64_t(size) <= stream.GetBytesLeftToRead() && aux.mData.SetData(size, nullptr, 8))
            stream.serialize_bytes(aux.mData.mpData, uint32_t(size));
    } else if (size > 0) {
        stream.serialize_bytes(aux.mData.mpData, uint32_t(size));
    }
    stream.EndBlock();
}

// Blocks of a surface of mip level `mip` as the platform layer lays them out: rows of blocks and bytes
// per row.
void SurfaceGeometry(const ZqTexture& texture, int mip, uint64_t& rows, uint64_t& rowBytes) {
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(ZqSurfaceFormat(texture.mSurfaceFormat));
    const uint64_t bw = desc.mBlockWidth > 0 ? uint64_t(desc.mBlockWidth) : 1;
    const uint64_t bh = desc.mBlockHeight > 0 ? uint64_t(desc.mBlockHeight) : 1;
    uint64_t width = (uint64_t(texture.mWidth) + bw - 1) / bw * bw;
    uint64_t height = (uint64_t(texture.mHeight) + bh - 1) / bh * bh;
    for (int i = 0; i < mip; ++i) {
        if (width > 1) width /= 2;
        if (height > 1) height /= 2;
    }
    rows = (height + bh - 1) / bh;
    rowBytes = ((width + bw - 1) / bw * uint64_t(desc.mBitsPerBlock > 0 ? desc.mBitsPerBlock : 0) + 7) / 8;
}

MetaOpResult Refuse(const ZqTexture& texture, const char* what) {
    Console_Printf("Texture \"%s\" refused: %s\n", texture.mName.c_str(), what);
    return eMetaOpResultFailure;
}

MetaOpResult ReadTexture(ZqTexture& texture, MetaStream& stream) {
    if (texture.mWidth > ZqTexture::kMaxStoredSize || texture.mHeight > ZqTexture::kMaxStoredSize)
        return Refuse(texture, "width or height above 65535");
    if (texture.mNumMipLevels > uint32_t(TextureUtility::GetNumMipLevelsNeeded(
                                    ZqSurfaceFormat(texture.mSurfaceFormat), int(texture.mWidth),
                                    int(texture.mHeight))))
        return Refuse(texture, "more mip levels than its size needs");

    ZqTexture::StreamHeader header;
    SerializeStreamHeader(stream, header);
    texture.mStreamTime = stream.mReadPriorityTime;
    texture.SetGFXAllocationType(ZqTexture::GetAllocationTypeForType(texture.mType));

    if (header.mRegionCount < 0 ||
        uint64_t(header.mRegionCount) > stream.GetBytesLeftToRead() / ZqTexture::kRegionHeaderBytes)
        return Refuse(texture, "more region headers than the stream holds");
    if (!texture.mRegionHeaders.SetSize(header.mRegionCount)) return eMetaOpResultOutOfMemory;
    const int faces = texture.GetNumFaces();
    uint64_t total = 0;
    for (int i = 0; i < header.mRegionCount; ++i) {
        ZqTexture::RegionStreamHeader& region = texture.mRegionHeaders[i];
        region = ZqTexture::RegionStreamHeader();
        SerializeRegionHeader(stream, region);
        if (region.mMipCount == 0) region.mMipCount = 1;
        if (region.mFaceIndex < 0 || region.mFaceIndex >= faces || region.mMipIndex < 0 ||
            uint32_t(region.mMipIndex) >= texture.mNumMipLevels)
            return Refuse(texture, "a region outside the texture's faces or mip levels");
        if (region.mMipCount != 1) return Refuse(texture, "a region covering more than one surface");
        uint64_t rows = 0;
        uint64_t rowBytes = 0;
        SurfaceGeometry(texture, region.mMipIndex, rows, rowBytes);
        if (region.mPitch < 0 || uint64_t(region.mPitch) < rowBytes || region.mDataSize < 0 ||
            uint64_t(region.mDataSize) != rows * uint64_t(region.mPitch))
            return Refuse(texture, "a region whose size is not its rows times a pitch of at least a row");
        total += uint64_t(region.mDataSize);
    }
    if (header.mTotalDataSize < 0 || total != uint64_t(header.mTotalDataSize))
        return Refuse(texture, "region sizes that do not add up to the data size");

    if (header.mAuxDataCount >= 1) {
        stream.BeginBlock();
        for (int i = 0; i < header.mAuxDataCount && stream.GetBytesLeftToRead() > 0; ++i) {
            texture.mAuxData.emplace_back();
            SerializeAuxiliaryData(stream, texture.mAuxData.back());
        }
        stream.EndBlock();
    }

    texture.mStreamOffset = 0;
    if (stream.BeginAsyncSection()) {
        if (header.mTotalDataSize >= 1) texture.mpDataStream = stream.ReadDataStream(uint64_t(header.mTotalDataSize));
        stream.EndAsyncSection();
    }
    return eMetaOpResultSuccess;
}

MetaOpResult WriteTexture(ZqTexture& texture, MetaStream& stream, const MetaClassDescription* type,
                          const MetaMemberDescription* member) {
    texture.LoadFullTexture();
    texture.mVersion = 7;
    const int faces = texture.GetNumFaces();
    if (texture.mNumMipLevelsAllocated < texture.mNumMipLevels ||
        texture.mNumSurfacesLoaded < texture.mNumMipLevels * uint32_t(faces))
        return eMetaOpResultNotHandled;
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(&texture, type, member, &stream);
    if (members != eMetaOpResultSuccess) return members;

    const uint64_t headerPosition = stream.GetPos();
    const int count = int(texture.mNumMipLevels) * faces;
    std::vector<ZqTexture::RegionStreamHeader> regions(static_cast<size_t>(count));
    ZqTexture::StreamHeader header;
    SerializeStreamHeader(stream, header);
    for (ZqTexture::RegionStreamHeader& region : regions) SerializeRegionHeader(stream, region);
    if (!texture.mAuxData.empty()) {
        header.mAuxDataCount = int32_t(texture.mAuxData.size());
        stream.BeginBlock();
        for (ZqTexture::AuxiliaryData& aux : texture.mAuxData) SerializeAuxiliaryData(stream, aux);
        stream.EndBlock();
    }

    stream.BeginAsyncSection();
    static const uint8_t kZeros[4] = {};
    int k = 0;
    for (int mip = int(texture.mNumMipLevels) - 1; mip >= 0; --mip) {
        for (int face = 0; face < faces; ++face, ++k) {
            ZqTextureBase::LockParams params;
            params.mMipIndex = mip;
            params.mFaceIndex = face;
            params.mbReadAccess = true;
            ZqTextureBase::LockContext lock;
            const auto* texels = static_cast<const uint8_t*>(texture.Lock(lock, params));
            const uint64_t rowBytes = lock.GetRowBytes();
            const uint64_t pitch = (rowBytes + 3) / 4 * 4;
            const uint64_t size = uint64_t(lock.mBlockRows > 0 ? lock.mBlockRows : 0) * pitch;
            regions[size_t(k)] = {face, mip, 1, int32_t(size), int32_t(pitch)};
            ++header.mRegionCount;
            header.mTotalDataSize += int32_t(size);
            if (texels != nullptr) {
                if (lock.mPitch != 0 && uint64_t(lock.mPitch) != pitch) {
                    for (int row = 0; row < lock.mBlockRows; ++row) {
                        stream.WriteData(texels + size_t(row) * size_t(lock.mPitch), unsigned(rowBytes));
                        stream.WriteData(kZeros, unsigned(pitch - rowBytes));
                    }
                } else {
                    stream.WriteData(texels, unsigned(size));
                }
                texture.Unlock(lock);
            }
        }
    }
    stream.EndAsyncSection();

    const uint64_t end = stream.GetPos();
    stream.SetPos(headerPosition);
    SerializeStreamHeader(stream, header);
    for (ZqTexture::RegionStreamHeader& region : regions) SerializeRegionHeader(stream, region);
    stream.SetPos(end);
    return eMetaOpResultSuccess;
}

}  // namespace

MetaOpResult ZqTexture::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* texture = static_cast<ZqTexture*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (texture == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsWrite()) return WriteTexture(*texture, *stream, type, member);
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) return members;
    return ReadTexture(*texture, *stream);
}

MetaOpResult ZqTexture::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    auto* texture = static_cast<ZqTexture*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    // The list set for the purpose (tests that drive frames), else the frame being built once the render
    // thread runs; without either nothing is queued.
    RenderFrameUpdateList* list = spResourceUpdateList;
    if (list == nullptr && RenderThread::IsInitialized()) list = RenderThread::GetCurrentResourceUpdateList();
    if (texture != nullptr && stream != nullptr && stream->IsRead() && texture->mVersion != 0 &&
        texture->IsStreaming() && texture->mNumSurfacesLoaded != texture->_GetNumSurfacesToLoad() && list != nullptr)
        list->UpdateTextureStreaming(texture, eTextureStreaming_Required, float(texture->mNumMipLevels));
    return eMetaOpResultSuccess;
}
