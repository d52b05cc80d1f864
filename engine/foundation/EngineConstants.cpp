#include "foundation/EngineConstants.h"

// The file-level texts, each in its list's construction group.
#define VH_ENGINE_CONSTANT_FILE_TEXT_DEFINITION(tag, name, text) \
    VH_STATIC_GROUP(VH_GROUP_##tag) const String name(text);
#define VH_ENGINE_CONSTANT_FILE_DEFINITIONS(tag) \
    VH_CONSTANTS_##tag(VH_ENGINE_CONSTANT_NO_DEFINITION, VH_ENGINE_CONSTANT_FILE_TEXT_DEFINITION)
VH_ENGINE_CONSTANT_LISTS(VH_ENGINE_CONSTANT_NO_LIST, VH_ENGINE_CONSTANT_FILE_DEFINITIONS)

namespace {

#define VH_ROW_KEY(owner, name, text) {#owner, #name, true, text, Symbol(text)},
#define VH_ROW_TEXT(owner, name, text) {#owner, #name, false, text, Symbol()},
#define VH_FILE_ROW_KEY(tag, name, text) {"", #name, true, text, Symbol(text)},
#define VH_FILE_ROW_TEXT(tag, name, text) {"", #name, false, text, Symbol()},
#define VH_CLASS_ROWS(owner) VH_CONSTANTS_##owner(VH_ROW_KEY, VH_ROW_TEXT)
#define VH_FILE_ROWS(tag) VH_CONSTANTS_##tag(VH_FILE_ROW_KEY, VH_FILE_ROW_TEXT)

constexpr EngineConstantRow kRows[] = {VH_ENGINE_CONSTANT_LISTS(VH_CLASS_ROWS, VH_FILE_ROWS)};

}  // namespace

std::span<const EngineConstantRow> GetEngineConstantTable() {
    return kRows;
}
