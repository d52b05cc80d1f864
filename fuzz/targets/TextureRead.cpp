// Reads arbitrary bytes as a stored texture, then streams every surface it names. Damaged input (counts the
// bytes cannot hold, regions outside the texture, sizes that do not add up, async sections shorter than they
// claim, headers claiming levels the file does not hold) must give a refused read or a failed stream, never a
// crash, a hang or an allocation the input does not justify. GL calls go to stubs that do nothing.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstring>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"

namespace {

template <typename Signature>
struct TextureReadGLStub;
template <typename Result, typename... Args>
struct TextureReadGLStub<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

GLuint gTextureReadNextName = 1;
void TextureReadGenTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gTextureReadNextName++;
}

void StartTextureReading() {
    StartStoredForms();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    JobCallbacks::Initialize();
#define VH_TEXTURE_READ_STUB(name) gGL.name = &TextureReadGLStub<decltype(GLEntryPoints::name)>::Call;
    VH_GL_ENTRY_POINTS(VH_TEXTURE_READ_STUB)
#undef VH_TEXTURE_READ_STUB
    gGL.GenTextures = &TextureReadGenTextures;
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
    RenderDevice::smGLSurfaceFormat[eSurface_L8] = {GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_LUMINANCE8};
    RenderDevice::mRenderCaps |= RenderDevice::eRenderCap_TextureResidency;
    MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
}

ZqTextureBase::CreateParams TextureReadParams(ZqSurfaceFormat format, int size, int mips, ZqTextureLayout layout) {
    ZqTextureBase::CreateParams params;
    params.mTextureLayout = layout;
    params.mSurfaceFormat = format;
    params.mWidth = params.mHeight = uint16_t(size);
    params.mNumMipLevels = uint16_t(mips);
    return params;
}

void WriteTextureSeed(const char* folder, const char* name, ZqTexture& texture, size_t cut) {
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(texture, result);
    if (!file || result != eMetaOpResultSuccess) return;
    std::string bytes = StreamBytes(file);
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

void WriteTextureReadSeeds(const char* folder) {
    ZqTexture plain;
    plain.CreateTexture(TextureReadParams(eSurface_ARGB8, 4, 3, eTextureLayout_2D));
    plain.mName = "plain.d3dtx";
    WriteTextureSeed(folder, "argb8_4x4", plain, 0);
    WriteTextureSeed(folder, "argb8_4x4_cut", plain, 200);
    ZqTexture::AuxiliaryData aux;
    aux.mType = Symbol("aux");
    aux.mData.SetData(5, "bytes", 8);
    plain.mAuxData.push_back(aux);
    WriteTextureSeed(folder, "argb8_aux", plain, 0);
    ZqTexture dxt;
    dxt.CreateTexture(TextureReadParams(eSurface_DXT1, 16, 0, eTextureLayout_2D));
    WriteTextureSeed(folder, "dxt1_16", dxt, 0);
    ZqTexture cube;
    cube.CreateTexture(TextureReadParams(eSurface_L8, 2, 2, eTextureLayout_Cube));
    WriteTextureSeed(folder, "cube_l8", cube, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartTextureReading, WriteTextureReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.d3dtx", data, size)) return 0;
    ZqTexture texture;
    const bool read = PerformMetaOperation(&texture, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                           &in) == eMetaOpResultSuccess;
    // Every region header took 20 bytes of the input.
    Check(size_t(texture.mRegionHeaders.GetSize()) * 20 <= size);
    if (!read) return 0;
    texture.LoadFullTexture();
    Check(texture.IsFullyLoaded());
    Check(!texture.IsAsyncLoading());
    Check(texture.mNumSurfacesLoaded <= texture._GetNumSurfacesToLoad());
    // What streaming allocated is backed by the input: a stored level takes at least its rows of texels,
    // which a surface at most rounds up to whole words (or a format's smallest surface).
    uint64_t allocated = 0;
    for (const ZqTexture_Mac::Surface& surface : texture.mSurfaces) allocated += surface.mSize;
    Check(allocated <= 4 * uint64_t(size) + 64 * texture.mSurfaces.size());
    Check(allocated <= ZqTexture_Mac::kMaxTextureBytes);
    return 0;
}
