// vhcontent describe: what a content author needs to write a source: the types a source can build, a
// type's members and a default object in the source form, or a stored file shown as a source.
#include <cstdio>
#include <map>
#include <string>

#include "ContentJson.h"
#include "ContentTool.h"
#include "reflection/MetaClassDescription.h"

namespace vhcontent {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

namespace {

int ListTypes() {
    std::map<std::string, std::string> rows;  // sorted by extension: the same list every run
    for (int i = 0, n = MetaClassDescription::GetDescriptionCount(); i < n; ++i) {
        const MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
        if (d && d->mpExtension && *d->mpExtension && d->mpTypeName) rows.emplace(d->mpExtension, d->mpTypeName);
    }
    for (const auto& [ext, type] : rows) std::printf("%-12s %s\n", ext.c_str(), type.c_str());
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
