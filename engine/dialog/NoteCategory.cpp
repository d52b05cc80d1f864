#include "dialog/NoteCategory.h"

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
    if (FindCategory(name) != nullptr) return;
    if (static_cast<int>(msCategories.size()) >= msMaxNoteCategories) return;
    NoteCategory category;
    category.mName = name;
    category.mColor = color;
    category.miUniqueID = msCategoryIDGen.GetNextUniqueID(true);
    msCategories.insert({name, category});
}

NoteCategory* NoteCategory::FindCategory(const String& name) {
    const std::string_view wanted(name.data(), name.size());
    for (auto& [key, category] : msCategories)
        if (category.mName.IsEquivalentTo(wanted)) return &category;
    return nullptr;
}

NoteCategory* NoteCategory::FindCategory(int id) {
    for (auto& [key, category] : msCategories)
        if (category.miUniqueID == id) return &category;
    return nullptr;
}
