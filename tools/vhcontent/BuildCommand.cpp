// vhcontent build: JSON sources of described types into their stored files, through the engine's own
// reflection (ContentJson.h), each read back by the engine's loader before it is written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "ContentJson.h"
#include "ContentTool.h"
#include "reflection/MetaClassDescription.h"

namespace vhcontent {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

bool IsBareResourceName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadInputFile(const std::string& path, uint64_t limit, std::string& bytes, std::string& error) {
    error = vhpack::InputFileProblem(path.c_str());
    if (!error.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || static_cast<uint64_t>(info.st_size) > limit) {
        std::fclose(file);
        error = "larger than " + vhpack::ShortSize(limit);
        return false;
    }
    bytes.assign(static_cast<size_t>(info.st_size), '\0');
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    const bool ok = got == bytes.size() && std::fgetc(file) == EOF && !std::ferror(file);
    std::fclose(file);
    if (!ok) error = "changed while it was read, or could not be read";
    return ok;
}

namespace {

std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

int RunBuild(const Arguments& arguments) {
    const std::string& folder = arguments.mOperands[0];
    const std::vector<std::string> sources(arguments.mOperands.begin() + 1, arguments.mOperands.end());
    const std::string* typeOption = arguments.Value("--type");
    const std::string* nameOption = arguments.Value("--name");
    if (nameOption && sources.size() != 1) return Refuse("build", "--name takes one SOURCE only");
    if (nameOption && !IsBareResourceName(*nameOption))
        return Refuse("build", "--name '%s' is not a bare resource name (no folder, no \"..\")", Printable(*nameOption).c_str());
    const MetaClassDescription* forced = nullptr;
    if (typeOption && !(forced = FindContentType(*typeOption)))
         return Refuse("build", "unknown type '%s'; 'vhcontent describe' lists the types", Printable(*typeOption).c_str());
    const vhpack::FileIdentity out = vhpack::IdentityOf(folder.c_str());
    if (!out.mExists || !out.mIsFolder) return Fail("%s: not a folder", Printable(folder).c_str());

    // Every source is checked before anything is written: a refused one leaves the folder as it was.
    struct Built {
        std::string mName;
        std::string mPath;
        std::string mBytes;
    };
    std::vector<Built> built;
    const bool progress = isatty(fileno(stderr)) != 0 && sources.size() > 1;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = sources[i];
        const std::string shown = Printable(source);
        std::string name = nameOption ? *nameOption : BaseName(source);
        if (!nameOption) {
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0)
                return Fail("%s: a source's name ends in \".json\" (NAME.EXT.json gives NAME.EXT)", shown.c_str());
            name.resize(name.size() - 5);
        }
        if (!IsBareResourceName(name)) return Fail("%s: '%s' is not a bare resource name", shown.c_str(), Printable(name).c_str());
        // Resources are found by name without regard to ASCII case: two sources of one name are refused.
        for (const Built& earlier : built)
            if (strcasecmp(earlier.mName.c_str(), name.c_str()) == 0)
                return Fail("%s: builds '%s', which an earlier source builds too", shown.c_str(), Printable(name).c_str());
        const MetaClassDescription* type = forced;
        if (!type) {
            const std::string ext = ExtensionOf(name);
            // The extension decides before a type name that happens to read the same ("dlg" is the
            // legacy dialog resource's extension, not the type Dlg).
            if (!ext.empty()) type = MetaClassDescription::FindMetaClassDescriptionByExtension(ext.c_str());
            if (!type && !ext.empty()) type = FindContentType(ext);
            if (!type)
                return Fail("%s: no type has the extension of '%s' (give --type)", shown.c_str(), Printable(name).c_str());
        }
        if (const char* reason = NotBuiltFromSource(type))
            return Fail("%s: type %s: %s", shown.c_str(), TypeNameOf(type).c_str(), reason);
        if (progress) std::fprintf(stderr, "\r[%zu/%zu] %s\033[K", i + 1, sources.size(), Printable(name).c_str());
        std::string text, error, bytes;
        if (!ReadInputFile(source, kMaxSourceBytes, text, error) ||
            !BuildFromSource(type, text.data(), text.size(), bytes, error)) {
            if (progress) std::fputc('\n', stderr);
            return Fail("%s: %s", shown.c_str(), Printable(error).c_str());
        }
        built.push_back({name, folder + "/" + name, std::move(bytes)});
    }
    if (progress) std::fputc('\n', stderr);
    for (const Built& file : built) {
        std::string error;
        if (!vhpack::WriteWholeFile(file.mPath, file.mBytes, error))
            return Fail("%s: %s", Printable(file.mPath).c_str(), Printable(error).c_str());
    }
    return kExitOk;
}

}  // namespace vhcontent
