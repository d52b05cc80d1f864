// The stored form of a texture: the members, a stream header, one region header per surface and the
// auxiliary records in the default section; the surfaces' bytes, smallest mip level first, in the async
// section. Reading keeps a data stream over those bytes for streaming; writing stores every surface.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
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

// One console line naming the texture (the stream's name when the stored one is empty) and the reason.
MetaOpResult Refuse(const ZqTexture& texture, const MetaStream& stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MetaOpResult Refuse(const ZqTexture& texture, const MetaStream& stream, const char* format, ...) {
    char reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    const char* name = !texture.mName.empty() ? texture.mName.c_str() : stream.GetName().CRCAsCstr();
    Console_Printf("Texture \"%s\" refused: %s\n", name, reason);
    return eMetaOpResultFailure;
}

// A texture that names no image at all: nothing to back, nothing ever allocated for it.
bool DescribesNothing(const ZqTexture& texture) {
    return texture.mWidth == 0 && texture.mHeight == 0 && texture.mNumMipLevels == 0;
}

// The description alone: layout, format, size and level count, and the memory every surface would take.
MetaOpResult CheckDescription(const ZqTexture& texture, const MetaStream& stream) {
    if (texture.mTextureLayout != eTextureLayout_2D && texture.mTextureLayout != eTextureLayout_Cube)
        return Refuse(texture, stream, "layout %d is neither 2D nor cube", texture.mTextureLayout);
    const ZqSurfaceFormat format = ZqSurfaceFormat(texture.mSurfaceFormat);
    if (texture.mSurfaceFormat < 0 || ZqSurfaceFormat_GetDesc(format).mBitsPerBlock <= 0)
        return Refuse(texture, stream, "surface format %d is not one the engine knows", texture.mSurfaceFormat);
    if (texture.mWidth == 0 || texture.mHeight == 0 || texture.mNumMipLevels == 0)
        return Refuse(texture, stream, "%u x %u with %u levels names no image", texture.mWidth, texture.mHeight,
                      texture.mNumMipLevels);
    uint32_t limit = ZqTexture::kMaxStoredSize;
    if (ZqTexture_Mac::smMaxTextureSize > 0) limit = std::min(limit, uint32_t(ZqTexture_Mac::smMaxTextureSize));
    if (texture.mWidth > limit || texture.mHeight > limit)
        return Refuse(texture, stream, "%u x %u is above the %u a side may have", texture.mWidth, texture.mHeight,
                      limit);
    const int needed = TextureUtility::GetNumMipLevelsNeeded(format, int(texture.mWidth), int(texture.mHeight));
    if (texture.mNumMipLevels > uint32_t(needed))
        return Refuse(texture, stream, "%u levels where %u x %u has at most %d", texture.mNumMipLevels,
                      texture.mWidth, texture.mHeight, needed);
    const uint64_t bytes = ZqTexture_Mac::GetStorageBytes(format, texture.mWidth, texture.mHeight, 0,
                                                          int(texture.mNumMipLevels)) *
                           uint64_t(texture.GetNumFaces());
    if (bytes > ZqTexture_Mac::kMaxTextureBytes)
        return Refuse(texture, stream, "%u x %u with %u levels needs %llu bytes, above the %llu a texture may take",
                      texture.mWidth, texture.mHeight, texture.mNumMipLevels, (unsigned long long)bytes,
                      (unsigned long long)ZqTexture_Mac::kMaxTextureBytes);
    return eMetaOpResultSuccess;
}

// Everything after the members. Every level of every face must be stored, one region each, in the order the
// writer keeps (smallest level first, faces in order within a level), each of its level's size, and the
// async section must hold all their bytes: only then does the texture stream, so nothing is ever allocated
// for a level the file does not hold.
MetaOpResult ReadStoredSurfaces(ZqTexture& texture, MetaStream& stream, ZqTexture::StreamHeader& header) {
    SerializeStreamHeader(stream, header);
    texture.mStreamTime = stream.mReadPriorityTime;
    texture.SetGFXAllocationType(ZqTexture::GetAllocationTypeForType(texture.mType));

    const bool empty = DescribesNothing(texture);
    if (!empty) {
        const MetaOpResult described = CheckDescription(texture, stream);
        if (described != eMetaOpResultSuccess) return described;
    }
    const int faces = texture.GetNumFaces();
    const uint64_t surfaces = empty ? 0 : uint64_t(texture.mNumMipLevels) * uint64_t(faces);
    if (header.mRegionCount < 0 || uint64_t(header.mRegionCount) != surfaces)
        return Refuse(texture, stream, "%d regions stored where %u levels x %d faces need %llu",
                      header.mRegionCount, texture.mNumMipLevels, faces, (unsigned long long)surfaces);
    if (uint64_t(header.mRegionCount) > stream.GetBytesLeftToRead() / ZqTexture::kRegionHeaderBytes)
        return Refuse(texture, stream, "%d region headers in %llu bytes", header.mRegionCount,
                      (unsigned long long)stream.GetBytesLeftToRead());
    if (!texture.mRegionHeaders.SetSize(header.mRegionCount)) return eMetaOpResultOutOfMemory;
    uint64_t total = 0;
    for (int i = 0; i < header.mRegionCount; ++i) {
        ZqTexture::RegionStreamHeader& region = texture.mRegionHeaders[i];
        region = ZqTexture::RegionStreamHeader();
        SerializeRegionHeader(stream, region);
        if (region.mMipCount == 0) region.mMipCount = 1;
        const int face = i % faces;
        const int mip = int(texture.mNumMipLevels) - 1 - i / faces;
        if (region.mFaceIndex != face || region.mMipIndex != mip)
            return Refuse(texture, stream, "region %d is face %d of level %d where face %d of level %d belongs", i,
                          region.mFaceIndex, region.mMipIndex, face, mip);
        if (region.mMipCount != 1)
            return Refuse(texture, stream, "region %d covers %d surfaces", i, region.mMipCount);
        uint64_t rows = 0;
        uint64_t rowBytes = 0;
        SurfaceGeometry(texture, region.mMipIndex, rows, rowBytes);
        if (region.mPitch < 0 || uint64_t(region.mPitch) < rowBytes || region.mDataSize < 0 ||
            uint64_t(region.mDataSize) != rows * uint64_t(region.mPitch))
            return Refuse(texture, stream, "region %d holds %d bytes in rows of %d where level %d has %llu rows of "
                          "%llu bytes", i, region.mDataSize, region.mPitch, mip, (unsigned long long)rows,
                          (unsigned long long)rowBytes);
        total += uint64_t(region.mDataSize);
    }
    if (header.mTotalDataSize < 0 || total != uint64_t(header.mTotalDataSize))
        return Refuse(texture, stream, "regions of %llu bytes where the header says %d", (unsigned long long)total,
                      header.mTotalDataSize);

    if (header.mAuxDataCount >= 1) {
        stream.BeginBlock();
        for (int i = 0; i < header.mAuxDataCount && stream.GetBytesLeftToRead() > 0; ++i) {
            texture.mAuxData.emplace_back();
            SerializeAuxiliaryData(stream, texture.mAuxData.back());
        }
        stream.EndBlock();
    }

    texture.mStreamOffset = 0;
    if (header.mTotalDataSize == 0) {
        if (stream.BeginAsyncSection()) stream.EndAsyncSection();
        return eMetaOpResultSuccess;
    }
    if (!stream.BeginAsyncSection())
        return Refuse(texture, stream, "%d bytes of surfaces stored but the stream has no async section",
                      header.mTotalDataSize);
    const uint64_t left = stream.GetBytesLeftToRead();
    if (uint64_t(header.mTotalDataSize) > left) {
        stream.EndAsyncSection();
        return Refuse(texture, stream, "%d bytes of surfaces where the stream holds %llu", header.mTotalDataSize,
                      (unsigned long long)left);
    }
    texture.SetDataStream(stream.ReadDataStream(uint64_t(header.mTotalDataSize)));
    stream.EndAsyncSection();
    return eMetaOpResultSuccess;
}

MetaOpResult ReadTexture(ZqTexture& texture, MetaStream& stream) {
    ZqTexture::StreamHeader header;
    const MetaOpResult result = ReadStoredSurfaces(texture, stream, header);
    if (result == eMetaOpResultSuccess) return result;
    // Refused: nothing of the stored surfaces stays, and the texture does not stream.
    texture.mRegionHeaders.Clear(0);
    texture.mAuxData.clear();
    texture.SetDataStream(nullptr);
    return result;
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
