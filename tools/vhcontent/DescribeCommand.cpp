// vhcontent describe: what a content author needs to write a source: the types a source can build, a
// type's members and a default object in the source form, or a stored file shown as a source (a texture or
// a font, whose texels are no source, as its header and level sizes).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "../vhpack/TextureWriter.h"
#include "ContentJson.h"
#include "ContentTool.h"
#include "font/Font.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/ZqTexture.h"

namespace vhcontent {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

namespace {

int ListTypes() {
    std::map<std::string, std::string> rows;  // sorted by extension: the same list every run
    for (int i = 0, n = MetaClassDescription::GetDescriptionCount(); i < n; ++i) {
        const MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
        if (d && d->mpExtension && *d->mpExtension && d->mpTypeName && !NotBuiltFromSource(d))
            rows.emplace(d->mpExtension, d->mpTypeName);
    }
    for (const auto& [ext, type] : rows) std::printf("%-12s %s\n", ext.c_str(), type.c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

// A texture's header and the size of each stored level, `indent` before every line. Its texels are for the
// video memory, not a source, so no source form is shown.
void DescribeTexture(const ZqTexture& texture, const char* indent) {
    std::printf("%stexture \"%s\" (from \"%s\"): %u x %u texels, surface format %d, %s, %u level(s), type %d, alpha mode %d, colour mode %d\n",
                indent, Printable(texture.mName.c_str()).c_str(), Printable(texture.mImportName.c_str()).c_str(),
                unsigned(texture.mWidth), unsigned(texture.mHeight), int(texture.mSurfaceFormat),
                texture.mSurfaceGamma == 1 ? "sRGB" : texture.mSurfaceGamma == 0 ? "linear" : "gamma not given", unsigned(texture.mNumMipLevels), int(texture.mType),
                int(texture.mAlphaMode), int(texture.mColorMode));
    for (int r = 0; r < texture.mRegionHeaders.GetSize(); ++r) {
        const ZqTexture::RegionStreamHeader& region = texture.mRegionHeaders[r];
        const int mip = region.mMipIndex >= 0 && region.mMipIndex < 16 ? region.mMipIndex : 0;
        std::printf("%s  level %d (face %d): %u x %u texels, %d bytes, %d bytes a row\n", indent, region.mMipIndex, region.mFaceIndex,
                    std::max(1u, unsigned(texture.mWidth) >> mip), std::max(1u, unsigned(texture.mHeight) >> mip), region.mDataSize,
                    region.mPitch);
    }
}

// A stored texture or font (whose pages are textures): what the loader read, not a source.
int DescribeTexels(const MetaClassDescription* type, const std::string& path, const std::string& bytes) {
    std::string error;
    vhpack::StartTextureLayer();
    ObjectPtr object = LoadObject(type, bytes, error);
    if (!object) return Fail("%s: %s", Printable(path).c_str(), Printable(error).c_str());
    if (type == MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription()) {
        DescribeTexture(*static_cast<const ZqTexture*>(object.get()), "");
    } else {
        const Font& font = *static_cast<const Font*>(object.get());
        std::printf("font \"%s\": %zu glyphs on %d page(s), line height %g, base %g, %s\n", Printable(font.mName.c_str()).c_str(),
                    font.mGlyphInfo.size(), font.mTexturePages.GetSize(), double(font.mHeight), double(font.mBase),
                    font.mbUnicode ? "UTF-8 text" : "one byte a character");
        for (int p = 0; p < font.mTexturePages.GetSize(); ++p) DescribeTexture(font.mTexturePages[p], "  ");
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunDescribe(const Arguments& arguments) {
    if (arguments.mOperands.empty()) return ListTypes();
    const MetaClassDescription* type = FindContentType(arguments.mOperands[0]);
    if (!type) return Refuse("describe", "unknown type '%s'", Printable(arguments.mOperands[0]).c_str());
    std::string text, error;
    if (arguments.mOperands.size() > 1) {
        const std::string& path = arguments.mOperands[1];
        std::string bytes;
        if (!ReadInputFile(path, uint64_t(1) << 30, bytes, error)) return Fail("%s: %s", Printable(path).c_str(), error.c_str());
        if (type == MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription() ||
            type == MetaClassDescription_Typed<Font>::GetMetaClassDescription())
            return DescribeTexels(type, path, bytes);
        ObjectPtr object = LoadObject(type, bytes, error);
        if (!object || !ObjectToSourceText(type, object.get(), text, error))
            return Fail("%s: %s", Printable(path).c_str(), Printable(error).c_str());
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    std::printf("%s", TypeNameOf(type).c_str());
    if (type->mpExtension && *type->mpExtension) std::printf(" (extension \"%s\")", type->mpExtension);
    std::printf("\nmembers:\n");
    for (const MetaMemberDescription* m = type->mpFirstMember; m; m = m->mpNextMember) {
        const char* stored = IsMemberSerialized(m) ? "" : "  (not stored)";
        std::printf("  %-32s %s%s\n", m->mpName ? m->mpName : "?", TypeNameOf(m->mpMemberType).c_str(), stored);
        for (const MetaEnumDescription* v = m->mpValues; v; v = v->mpNext)
            std::printf("      %s = %d\n", v->mpName ? v->mpName : "?", v->mValue);
    }
    ObjectPtr object = NewObject(type);
    if (!object) return Fail("%s: the type cannot be made by itself", TypeNameOf(type).c_str());
    if (!ObjectToSourceText(type, object.get(), text, error)) return Fail("%s: %s", TypeNameOf(type).c_str(), error.c_str());
    std::printf("default source:\n%s", text.c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace vhcontent
