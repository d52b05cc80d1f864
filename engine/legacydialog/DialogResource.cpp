#include "legacydialog/DialogResource.h"

#include "foundation/text/Symbol.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/AgentModules.h"

namespace {

bool SameName(const String& a, const String& b) {
    return a.IsEquivalentTo_BackCompat_DoNotUse(std::string_view(b.data(), b.size()));
}

// Takes every occurrence of id out of the list; the others keep their order.
void RemoveFromList(DArray<int>& list, int id) {
    DArray<int> kept;
    bool found = false;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i] == id) {
            found = true;
        } else {
            kept.Push_Back(list[i]);
        }
    }
    if (found) list = kept;
}

// Takes the last occurrence of id out of the list.
void RemoveLastFromList(DArray<int>& list, int id) {
    int last = -1;
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) last = i;
    if (last < 0) return;
    DArray<int> kept;
    for (int i = 0; i < list.GetSize(); ++i)
        if (i != last) kept.Push_Back(list[i]);
    list = kept;
}

}  // namespace

void DialogResource::CleanUp() {
    auto empty = [](auto& map) {
        for (auto& [id, element] : map) delete element.get();
        map.clear();
    };
    empty(mResDialogs);
    empty(mResBranches);
    empty(mResItems);
    empty(mResExchanges);
    empty(mResLines);
    empty(mResTexts);
}

template <class T>
DCArray<Ptr<T>> DialogResource::TopLevelElements() {
    DCArray<Ptr<T>> elements;
    const DArray<int>& list = GetTopLevelIDs<T>();
    for (int i = 0; i < list.GetSize(); ++i)
        if (Ptr<T> element = Find<T>(list[i])) elements.Push_Back(element);
    return elements;
}

Ptr<DialogDialog> DialogResource::AddDialog() {
    String name;
    DialogUtils::FindUnusedName(TopLevelElements<DialogDialog>(), String("dialog "), name);
    Ptr<DialogDialog> dialog;
    const int id = AddRes<DialogDialog>(&dialog);
    dialog->mName = name;
    mDialogs.Push_Back(id);
    return dialog;
}

Ptr<DialogItem> DialogResource::AddSoloItem() {
    String name;
    DialogUtils::FindUnusedName(TopLevelElements<DialogItem>(), String("item "), name);
    Ptr<DialogItem> item;
    mSoloItems.Push_Back(AddRes<DialogItem>(&item, name));
    return item;
}

Ptr<DialogText> DialogResource::AddText() {
    String name;
    DialogUtils::FindUnusedName(TopLevelElements<DialogText>(), String("text "), name);
    Ptr<DialogText> text;
    mTexts.Push_Back(AddRes<DialogText>(&text, name));
    return text;
}

template <class T>
Ptr<T> DialogResource::TopLevelAt(int index) {
    const DArray<int>& list = GetTopLevelIDs<T>();
    if (index < 0 || index >= list.GetSize()) return Ptr<T>();
    return Find<T>(list[index]);
}

Ptr<DialogDialog> DialogResource::GetDialogAt(int index) { return TopLevelAt<DialogDialog>(index); }
Ptr<DialogItem> DialogResource::GetSoloItemAt(int index) { return TopLevelAt<DialogItem>(index); }
Ptr<DialogText> DialogResource::GetTextAt(int index) { return TopLevelAt<DialogText>(index); }

template <class T>
Ptr<T> DialogResource::TopLevelNamed(const String& name) {
    const DArray<int>& list = GetTopLevelIDs<T>();
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<T> element = Find<T>(list[i]);
        if (element && SameName(element->mName, name)) return element;
    }
    return Ptr<T>();
}

Ptr<DialogDialog> DialogResource::GetDialog(const String& name) { return TopLevelNamed<DialogDialog>(name); }
Ptr<DialogText> DialogResource::GetText(const String& name) { return TopLevelNamed<DialogText>(name); }

Ptr<DialogItem> DialogResource::GetSoloItem(const String& name, bool visibleOnly) {
    for (int i = 0; i < mSoloItems.GetSize(); ++i) {
        Ptr<DialogItem> item = Find<DialogItem>(mSoloItems[i]);
        if (!item || !SameName(item->mName, name)) continue;
        if (visibleOnly && !item->IsInstanceVisible()) continue;
        return item;
    }
    return Ptr<DialogItem>();
}

Ptr<DialogBase> DialogResource::GetDialogBaseByUniqueID(unsigned uid) {
    Ptr<DialogBase> found;
    auto search = [&](auto& map) {
        if (found) return;
        for (auto& [id, element] : map) {
            if (element && element->mUID == uid) {
                found = Ptr<DialogBase>(element.get());
                return;
            }
        }
    };
    search(mResDialogs);
    search(mResBranches);
    search(mResItems);
    search(mResExchanges);
    search(mResLines);
    search(mResTexts);
    return found;
}

Ptr<DialogItem> DialogResource::FindItemForTask(unsigned task) {
    for (auto& [id, item] : mResItems)
        if (item && item->mTaskID == task) return item;
    return Ptr<DialogItem>();
}

Ptr<DialogDialog> DialogResource::FindDialogForTask(unsigned task) {
    for (auto& [id, dialog] : mResDialogs)
        if (dialog && dialog->mTaskID == task) return dialog;
    return Ptr<DialogDialog>();
}

void DialogResource::RemoveResDialog(int id) {
    RemoveBasic<DialogDialog>(id);
    RemoveFromList(mDialogs, id);
}

void DialogResource::RemoveResItem(int id) {
    RemoveBasic<DialogItem>(id);
    RemoveFromList(mSoloItems, id);
}

void DialogResource::RemoveResText(int id) {
    RemoveBasic<DialogText>(id);
    RemoveFromList(mTexts, id);
}

void DialogResource::RemoveDialog(const String& name) {
    if (Ptr<DialogDialog> dialog = GetDialog(name)) RemoveResDialog(IDOf<DialogDialog>(dialog.get()));
}

void DialogResource::RemoveSoloItem(const String& name) {
    if (Ptr<DialogItem> item = GetSoloItem(name, false)) RemoveResItem(IDOf<DialogItem>(item.get()));
}

void DialogResource::RemoveText(const String& name) {
    Ptr<DialogText> text = GetText(name);
    if (!text) return;
    const int id = IDOf<DialogText>(text.get());
    RemoveLastFromList(mTexts, id);
    RemoveResText(id);
}

void DialogResource::RemoveDialog(unsigned uid) {
    for (auto& [id, dialog] : mResDialogs) {
        if (dialog && dialog->mUID == uid) {
            RemoveResDialog(id);
            return;
        }
    }
}

void DialogResource::RemoveSoloItem(unsigned uid) {
    for (auto& [id, item] : mResItems) {
        if (item && item->mUID == uid) {
            RemoveResItem(id);
            return;
        }
    }
}

template <class T>
Ptr<T> DialogResource::CopyAndAdd(Ptr<T> source, const char* postfixKey) {
    if (!source) return Ptr<T>();
    String name = source->mName;
    bool makeUnique = true;
    if (postfixKey != nullptr) {
        PropertySet* prefs = EngineProperties::GetPreferences();
        bool postfix = true;
        if (prefs != nullptr && prefs->GetKeyValue<bool>(Symbol(postfixKey), postfix, PropertySet::eSearchParents) &&
            !postfix)
            makeUnique = false;
    }
    if (makeUnique) {
        for (int n = 1; TopLevelNamed<T>(name); ++n) name = source->mName + String(n);
    }
    Ptr<T> copy;
    const int id = CloneRes<T>(source, &copy);
    GetTopLevelIDs<T>().Push_Back(id);
    copy->mName = name;
    return copy;
}

Ptr<DialogDialog> DialogResource::CopyAndAddDialog(Ptr<DialogDialog> source) {
    return CopyAndAdd<DialogDialog>(source, nullptr);
}

Ptr<DialogItem> DialogResource::CopyAndAddSoloItem(Ptr<DialogItem> source) {
    return CopyAndAdd<DialogItem>(source, msPostfixSoloKey);
}

Ptr<DialogText> DialogResource::CopyAndAddText(Ptr<DialogText> source) {
    return CopyAndAdd<DialogText>(source, msPostfixTextKey);
}

bool DialogResource::ShiftDialog(Ptr<DialogDialog> dialog, DialogBase::ShiftDir dir) { return Shift(dialog, dir); }

bool DialogResource::ShiftByUniqueId(int uid, DialogBase::ShiftDir dir) {
    const auto wanted = static_cast<uint32_t>(uid);
    for (auto& [id, dialog] : mResDialogs)
        if (dialog && dialog->mUID == wanted) return Shift(dialog, dir);
    for (auto& [id, item] : mResItems)
        if (item && item->mUID == wanted) return Shift(item, dir);
    for (auto& [id, text] : mResTexts)
        if (text && text->mUID == wanted) return Shift(text, dir);
    return false;
}

int DialogResource::NextChoreID() {
    miNextChoreID = miNextChoreID == 2147483647 ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

void DialogResource::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 0;
    defaults.SetKeyValue(Symbol(msItemPBModeDefKey), mode);
    defaults.SetKeyValue(Symbol(msBranchBGChorePersistDefKey), true);
    defaults.SetKeyValue(Symbol(msPostfixSoloKey), true);
    defaults.SetKeyValue(Symbol(msPostfixTextKey), true);
    defaults.SetKeyValue(Symbol(msCutPasteBetweenEditorsWarningKey), true);
    defaults.SetKeyValue(Symbol(msSuppressPostLocalizationEditsWarningKey), false);
    AgentModules::GenerateProps(location, String(kToolPrefsName), defaults);
}

void DialogResource::Initialize() {
    DialogDialog::CreateDefaultProps();
    DialogBranch::CreateDefaultProps();
    DialogItem::CreateDefaultProps();
    DialogExchange::CreateDefaultProps();
    DialogLine::CreateDefaultProps();
    DialogText::CreateDefaultProps();
}
