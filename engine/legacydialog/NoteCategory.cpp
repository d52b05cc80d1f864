#include "legacydialog/NoteCategory.h"

#include "core/GameEngine.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"

MetaClassDescription* NoteCategory::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<NoteCategory>::GetMetaClassDescription();
}

void NoteCategory::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<NoteCategory>(d, {}, META_BASE_CLASS(NoteCategory, UID::Owner),
                               META_MEMBER(NoteCategory, mName, 0), META_MEMBER(NoteCategory, mColor, 0));
}

VH_STATIC_GROUP(27) Map<String, NoteCategory> NoteCategory::msCategories;
VH_STATIC_GROUP(27) UID::Generator NoteCategory::msCategoryIDGen;

void NoteCategory::AddCategory(const String& name, const Color& color) {
    if (msCategories.find(name) != msCategories.end()) return;
    if (static_cast<int>(msCategories.size()) >= msMaxNoteCategories) return;
    NoteCategory category;
    category.mName = name;
    category.mColor = color;
    category.miUniqueID = msCategoryIDGen.GetNextUniqueID(true);
    msCategories.insert({name, category});
}

NoteCategory* NoteCategory::FindCategory(const String& name) {
    auto at = msCategories.find(name);
    return at != msCategories.end() ? &at->second : nullptr;
}

namespace {

const GameEngine::NoteCategoryHooks kNoteCategoryHooks = {
    &NoteCategory::AddCategory,
    [] { NoteCategory::msCategories.clear(); },
};
[[maybe_unused]] const bool sNoteCategoryHooksFilled = (GameEngine::spNoteCategories = &kNoteCategoryHooks, true);

}  // namespace
