// vhcontent texture: a PNG decoded through libpng (ContentImage.h), its mip chain box-filtered, written as
// an ARGB8 texture by the engine's own texture code and meta stream (tools/vhpack/TextureWriter.h), then
// read back by the engine's loader before the file is put in place.
#include <cstring>
#include <string>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "ContentImage.h"
#include "ContentTool.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/TextureUtility.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr uint64_t kMaxPngBytes = uint64_t(256) << 20;

// The engine's loader reads the stored form back (its header and region layout; the texels stream later,
// which needs the engine's job system): the same size, levels, format, gamma and type.
bool ReadsBack(const std::vector<uint8_t>& bytes, const ZqTexture& written,
               std::string& error) {
    std::vector<uint8_t> copy = bytes;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), copy.data(), copy.size());
    MetaStream in;
    error = "the engine's loader does not read back the texture written";
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return false;
    ZqTexture loaded;
    const MetaOpResult read =
        PerformMetaOperation(&loaded, MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    const bool same = read == eMetaOpResultSuccess && loaded.mWidth == written.mWidth && loaded.mHeight == written.mHeight &&
                loaded.mNumMipLevels == written.mNumMipLevels && loaded.mSurfaceFormat == written.mSurfaceFormat &&
                loaded.mSurfaceGamma == written.mSurfaceGamma && loaded.mType == written.mType;
    in.Close();
    loaded.Free();
    return same;
}

}  // namespace

int RunTexture(const Arguments& arguments) {
    const std::string& in = arguments.mOperands[0];
    const std::string& out = arguments.mOperands[1];
    const bool srgb = arguments.Value("--srgb") != nullptr;
    const bool normalMap = arguments.Value("--normal-map") != nullptr;
    if (srgb && normalMap) return Refuse("texture", "--srgb and --normal-map exclude each other (a normal map is linear)");
    if (!IsBareResourceName(BaseName(out))) return Refuse("texture", "'%s' does not end in a resource name", Printable(out).c_str());
    const MipFilter filter = normalMap ? MipFilter::kNormalMap : srgb ? MipFilter::kSrgb : MipFilter::kLinear;
    return ConvertTexture(in, out, filter, arguments.Value("--no-mips") == nullptr);
}

int ConvertTexture(const std::string& in, const std::string& out, MipFilter filter, bool mips) {
    std::string source, error;
    if (!ReadInputFile(in, kMaxPngBytes, source, error)) return Fail("%s: %s", Printable(in).c_str(), error.c_str());
    std::vector<uint8_t> bytes;
    const int status = EncodeTexture(reinterpret_cast<const uint8_t*>(source.data()), source.size(), in, BaseName(in), out,
                                     filter, mips, bytes);
    if (status != kExitOk) return status;
    if (!vhpack::WriteWholeFile(out, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    return kExitOk;
}

int EncodeTexture(const uint8_t* png, size_t size, const std::string& in, const std::string& importName, const std::string& out,
                  MipFilter filter, bool mips, std::vector<uint8_t>& bytes) {
    const std::string name = BaseName(out);
    const bool srgb = filter == MipFilter::kSrgb;
    const bool normalMap = filter == MipFilter::kNormalMap;
    std::string error;
    if (size > kMaxPngBytes) return Fail("%s: larger than %llu bytes", Printable(in).c_str(), (unsigned long long)kMaxPngBytes);
    ImageLevel image;
    if (!DecodePng(png, size, image, error)) return Fail("%s: %s", Printable(in).c_str(), Printable(error).c_str());
    // As many levels as the engine makes for the size: halving stops once a side would drop below 1.
    const int levels = mips ? TextureUtility::GetNumMipLevelsNeeded(eSurface_ARGB8, image.mWidth, image.mHeight) : 1;
    const std::vector<ImageLevel> chain = BuildMipChain(std::move(image), filter, levels);

    vhpack::StartTextureLayer();
    ZqTexture texture;
    ZqTextureBase::CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mSurfaceGamma = srgb ? 1 : 0;
    params.mWidth = uint16_t(chain[0].mWidth);
    params.mHeight = uint16_t(chain[0].mHeight);
    params.mNumMipLevels = uint16_t(chain.size());
    if (!texture.CreateTexture(params) || texture.mNumMipLevels != chain.size())
        return Fail("%s: a %d x %d texture cannot be made", Printable(in).c_str(), chain[0].mWidth, chain[0].mHeight);
    texture.mSurfaceGamma = params.mSurfaceGamma;
    texture.mName = String(name.c_str());
    texture.mImportName = String(importName.c_str());
    texture.SetType(normalMap ? ZqTexture::eTxNormalMap : ZqTexture::eTxStandard);
    bool opaque = true;
    for (const uint32_t texel : chain[0].mTexels) opaque = opaque && texel >> 24 == 255;
    texture.mAlphaMode = opaque ? ZqTexture::eTxNoAlpha : ZqTexture::eTxAlphaBlend;
    texture.mColorMode = ZqTexture::eTxColorFull;
    for (uint32_t mip = 0; mip < texture.mNumMipLevels; ++mip) {
        const ImageLevel& level = chain[mip];
        ZqTextureBase::LockParams lockParams;
        lockParams.mMipIndex = int32_t(mip);
        lockParams.mbWriteAccess = true;
        ZqTextureBase::LockContext lock;
        auto* dest = static_cast<uint8_t*>(texture.Lock(lock, lockParams));
        if (dest == nullptr || lock.mBlocksWide != level.mWidth || lock.mBlockRows != level.mHeight)
            return Fail("%s: level %u cannot be written", Printable(out).c_str(), mip);
        for (int row = 0; row < level.mHeight; ++row)
            std::memcpy(dest + size_t(row) * size_t(lock.mPitch), &level.mTexels[size_t(row) * size_t(level.mWidth)],
                        size_t(level.mWidth) * 4);
        texture.Unlock(lock);
    }
    if (!vhpack::SerializeTexture(texture, bytes)) return Fail("%s: the texture could not be written", Printable(out).c_str());
    if (!ReadsBack(bytes, texture, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    texture.Free();
    return kExitOk;
}

}  // namespace vhcontent
