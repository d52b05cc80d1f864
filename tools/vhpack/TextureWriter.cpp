// The tools' texture writer (TextureWriter.h).
#include "TextureWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "VhpackTool.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

template <typename Signature>
struct NoGL;
template <typename Result, typename... Args>
struct NoGL<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

GLuint gNextTextureName = 1;
void GenTextureNames(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gNextTextureName++;
}

}  // namespace

void StartTextureLayer() {
#define VH_VHPACK_NO_GL(name) gGL.name = &NoGL<decltype(GLEntryPoints::name)>::Call;
    VH_GL_ENTRY_POINTS(VH_VHPACK_NO_GL)
#undef VH_VHPACK_NO_GL
    gGL.GenTextures = &GenTextureNames;
    ZqTexture_Mac::smMaxTextureSize = 65535;
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
    ZqRenderStateBlock::Initialize();
    ZqSamplerStateBlock::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
}

bool SerializeTexture(ZqTexture& texture, std::vector<uint8_t>& bytes) {
    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return false;
    const MetaOpResult written = PerformMetaOperation(
        &texture, MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
        &Meta::MetaOperation_SerializeAsync, &stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (written != eMetaOpResultSuccess || !file) return false;
    bytes.assign(size_t(file->GetSize()), 0);
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    return file->Read(read) && read.mProcessedBytes == bytes.size();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    OutputFile output;
    if (!output.Create(path, error)) return false;
    FILE* f = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if ((f && std::fclose(f) != 0) || !ok) {
        error = std::strerror(errno);
        return false;
    }
    return output.Commit(error);
}

}  // namespace vhpack
