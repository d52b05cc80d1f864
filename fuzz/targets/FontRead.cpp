// Reads arbitrary bytes as a stored font (".font"): its glyph table and its texture pages, each page read by
// the texture's own reader and then streamed whole. Damaged input must give a refused read, never a crash, a
// hang or an allocation the input does not justify; a font that is taken names only pages it has, and every
// lookup answers one of its glyphs or the missing-glyph record. GL calls go to stubs that do nothing.
//
// The corpus holds "default.font" as `vhpack font` writes it; with VH_WRITE_FUZZ_SEEDS set to a folder, the
// harness writes its own examples there (a glyph on a page the font lacks, a font cut short).
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "font/Font.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"

namespace {

template <typename Signature>
struct FontReadGLStub;
template <typename Result, typename... Args>
struct FontReadGLStub<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

GLuint gFontReadNextName = 1;
void FontReadGenTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gFontReadNextName++;
}

void StartFontReading() {
    StartStoredForms();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    JobCallbacks::Initialize();
#define VH_FONT_READ_STUB(name) gGL.name = &FontReadGLStub<decltype(GLEntryPoints::name)>::Call;
    VH_GL_ENTRY_POINTS(VH_FONT_READ_STUB)
#undef VH_FONT_READ_STUB
    gGL.GenTextures = &FontReadGenTextures;
    // Bounds what a hostile page size can make the streaming allocate.
    ZqTexture_Mac::smMaxTextureSize = 256;
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    MetaClassDescription_Typed<Font>::GetMetaClassDescription();
}

void WriteFontReadSeeds(const char* folder) {
    Font font;
    font.mName = "seed";
    font.mHeight = 20.0f;
    font.mBase = 16.0f;
    Font::GlyphInfo glyph;
    glyph.mGlyph = {0.0f, 0.5f, 0.0f, 0.5f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 20.0f;
    glyph.mXAdvance = 10.0f;
    font.mGlyphInfo[0] = glyph;
    font.mGlyphInfo[65] = glyph;
    font.mTexturePages.Push_Back();
    WriteSeedFile(folder, "one_empty_page", font, 0);
    WriteSeedFile(folder, "one_empty_page_cut", font, 120);
    font.mGlyphInfo[66] = glyph;
    font.mGlyphInfo[66].mTexturePage = 3;
    WriteSeedFile(folder, "glyph_on_missing_page", font, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartFontReading, WriteFontReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.font", data, size)) return 0;
    Font font;
    const bool read =
        PerformMetaOperation(&font, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in) == eMetaOpResultSuccess;
    // Every glyph took at least its key from the input.
    Check(font.mGlyphInfo.size() * 4 <= size);
    if (!read) return 0;
    Check(font.ValidateGlyphPages());
    // A glyph answers for its own code when its rectangle has a width (NaN counts as none); otherwise the
    // glyph of code 0 does when the font has one, else the missing-glyph record.
    const auto first = font.mGlyphInfo.begin();
    const Font::GlyphInfo* fallback = first != font.mGlyphInfo.end() && first->first == 0 ? &first->second : &Font::sDummyGlyphInfo;
    for (const auto& [code, glyph] : font.mGlyphInfo) {
        const Font::GlyphInfo& found = font.GetGlyphInfo(code);
        const float width = glyph.mGlyph.Width();
        Check(&found == ((width > 0.0f || width < 0.0f) ? &glyph : fallback));
        Check(&found == &Font::sDummyGlyphInfo ||
              (found.mTexturePage >= 0 && found.mTexturePage < font.mTexturePages.GetSize()));
    }
    // The last code answers by the same rule: its own glyph when the font has one with a width.
    const Font::GlyphInfo& last = font.GetGlyphInfo(0xFFFFFFFFu);
    const auto own = font.mGlyphInfo.find(0xFFFFFFFFu);
    const float ownWidth = own != font.mGlyphInfo.end() ? own->second.mGlyph.Width() : 0.0f;
    Check(&last == ((ownWidth > 0.0f || ownWidth < 0.0f) ? &own->second : fallback));
    for (int i = 0; i < font.mTexturePages.GetSize(); ++i) {
        ZqTexture& page = font.mTexturePages[i];
        page.LoadFullTexture();
        Check(!page.IsAsyncLoading());
        Check(page.mNumSurfacesLoaded <= page._GetNumSurfacesToLoad());
    }
    return 0;
}
