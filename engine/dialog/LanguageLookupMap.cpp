#include "dialog/LanguageLookupMap.h"

const String LanguageLookupMap::msMapName("LanguageLookup.llm");

namespace {
// The float values that mark a bound as unset: -9999999 stored as an unsigned int, and 9999999.
constexpr float kLookupUnsetMin = static_cast<float>(static_cast<unsigned int>(-9999999));
constexpr float kLookupUnsetMax = 9999999.0f;
}  // namespace

void LanguageLookupMap::DlgIDSet::Clear() {
    mhDlg.Clear();
    mAdditionalIDs.clear();
    mIDRange = TRange<unsigned int>(0, 0);
}

Handle<LanguageLookupMap> LanguageLookupMap::GetMap() {
    Handle<LanguageLookupMap> map;
    map = ResourceAddress(Symbol(msMapName));
    return map;
}

bool LanguageLookupMap::RangeHolds(const TRange<unsigned int>& range, unsigned int id) {
    const unsigned int low = range.min < range.max ? range.min : range.max;
    const unsigned int high = range.min < range.max ? range.max : range.min;
    if (static_cast<float>(range.min) != kLookupUnsetMin && low > id) return false;
    if (static_cast<float>(range.max) != kLookupUnsetMax && high < id) return false;
    return true;
}

Handle<Dlg> LanguageLookupMap::LookupDlgForLanguageID(unsigned int id) const {
    Handle<Dlg> result;
    for (int i = 0; i < mIDSets.GetSize(); ++i) {
        if (!RangeHolds(mIDSets[i].mIDRange, id)) continue;
        result = mIDSets[i].mhDlg;
        if (result.Loaded()) return result;
    }
    for (int i = 0; i < mIDSets.GetSize(); ++i) {
        if (mIDSets[i].mAdditionalIDs.find(id) == mIDSets[i].mAdditionalIDs.end()) continue;
        result = mIDSets[i].mhDlg;
        if (result.Loaded()) break;
    }
    return result;
}

LanguageLookupMap::DlgIDSet* LanguageLookupMap::IDSetForDlg(Handle<Dlg> dlg, bool create) {
    for (int i = 0; i < mIDSets.GetSize(); ++i)
        if (mIDSets[i].mhDlg.GetHandleObjectInfo() == dlg.GetHandleObjectInfo()) return &mIDSets[i];
    if (!create) return nullptr;
    DlgIDSet set;
    set.mhDlg = dlg;
    if (!mIDSets.Push_Back(set)) return nullptr;
    return &mIDSets[mIDSets.GetSize() - 1];
}

void LanguageLookupMap::UpdateMapForDlg(Handle<Dlg> dlg) {
    DlgIDSet* set = IDSetForDlg(dlg, true);
    if (set == nullptr) return;
    set->Clear();
    set->mhDlg = dlg;
    // A dialog that does not load has no database to read: the reset set stays as it is.
    Dlg* loaded = dlg.GetObject();
    if (loaded == nullptr) return;
    DCArray<TRange<unsigned int>> ranges;
    loaded->GetLangDB()->GetLanguageIDRanges(ranges, false);
    if (ranges.GetSize() > 0) set->mIDRange = ranges[0];
    loaded->GetLangDB()->GetImportedLanguageIDs(set->mAdditionalIDs, true);
}
