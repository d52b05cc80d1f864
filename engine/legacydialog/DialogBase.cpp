#include "legacydialog/DialogBase.h"

#include <charconv>

#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "chore/Chore.h"
#include "gamelogic/GameLogic.h"
#include "gamelogic/Rule.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "localization/VHSQL.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/address/ResourceAddress.h"
#include "stream/MetaStream.h"

DialogBase::DialogBase(Ptr<DialogResource> resource) : mpResource(resource) {}

DialogBase::~DialogBase() {
    delete mpStyleGuideRefs;
    mpStyleGuideRefs = nullptr;
    delete mpRule;
    mpRule = nullptr;
    mFlags.mFlags &= ~static_cast<int32_t>(kHasRuleFlag);
}

const String& DialogBase::GetEditorName(bool) {
    static const String kNone;
    return kNone;
}

MetaClassDescription* DialogBase::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogBase>::GetMetaClassDescription();
}

void DialogBase::CopyOtherElem(const DialogBase& other) {
    if (&other == this) return;
    if (!mpResource) mpResource = other.mpResource;
    mDialogElemType = other.mDialogElemType;
    if ((other.mFlags.mFlags & kHasRuleFlag) != 0 && other.mpRule != nullptr) *GetRule() = *other.mpRule;
    mhBackgroundChore = other.mhBackgroundChore;
    mDependentVisBranch = other.mDependentVisBranch;
}

Rule* DialogBase::GetRule() const {
    if (mpRule != nullptr) return mpRule;
    mpRule = new Rule();
    mpRule->mFlags.mFlags |= kElementRuleFlag;
    mpRule->SetLogicProps(GameLogic::GetProperties());
    mFlags.mFlags |= kHasRuleFlag;
    return mpRule;
}

void DialogBase::ClearRule() {
    delete mpRule;
    mpRule = nullptr;
    mFlags.mFlags &= ~static_cast<int32_t>(kHasRuleFlag);
}

void DialogBase::SetRuleName() {
    Rule* rule = GetRule();
    if (rule->IsEmpty()) {
        rule->mName = String();
        return;
    }
    rule->mName = GetDialogResourceName() + String(":") + GetEditorName(true);
}

Ptr<DialogBase> DialogBase::GetParent() const {
    if (!mpResource || mParentUID == 0) return Ptr<DialogBase>();
    return mpResource->GetDialogBaseByUniqueID(mParentUID);
}

const String& DialogBase::GetDialogResourceName() const {
    static const String kNone;
    return mpResource ? mpResource->mObjectName : kNone;
}

Handle<DialogResource> DialogBase::GetResHandle() const {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (cache == nullptr || !mpResource) return Handle<DialogResource>();
    return Handle<DialogResource>(cache->FindCachedObject(ResourceAddress(mpResource->mObjectName)));
}

Handle<Chore> DialogBase::GetBackgroundChore(bool searchParent) {
    if (mhBackgroundChore.GetObject() != nullptr) return mhBackgroundChore;
    if (searchParent && mpResource && mParentUID != 0) {
        if (Ptr<DialogBase> parent = GetParent()) return parent->GetBackgroundChore(false);
    }
    return Handle<Chore>();
}

const String& DialogBase::GetStateName() const {
    if (!mbStateKeyMade || mStateKeyUID != mUID) {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof(text), static_cast<unsigned>(mUID)).ptr;
        mStateName = String(std::string_view(text, static_cast<size_t>(end - text)));
        mStateKey = Symbol(mStateName);
        mStateKeyUID = mUID;
        mbStateKeyMade = true;
    }
    return mStateName;
}

const Symbol& DialogBase::GetStateKey() const {
    GetStateName();
    return mStateKey;
}

bool DialogBase::TestDependentVisBranch() const {
    if (mDependentVisBranch.empty()) return true;
    DialogResource* resource = mpResource ? mpResource.get() : GetResHandle().GetObject();
    if (resource == nullptr) return false;
    const std::string_view wanted(mDependentVisBranch.data(), mDependentVisBranch.size());
    for (auto& [id, branch] : resource->mResBranches) {
        if (!branch || !branch->mName.IsEquivalentTo(wanted)) continue;
        for (int i = 0; i < branch->mItems.GetSize(); ++i) {
            auto at = resource->mResItems.find(branch->mItems[i]);
            if (at == resource->mResItems.end() || !at->second) continue;
            if (at->second->IsInstanceVisible() && !at->second->mbFallbackModeOn) return true;
        }
        return false;
    }
    return false;
}

bool DialogBase::ShiftSelf(ShiftDir dir) {
    if (!mpResource) return false;
    // A parent unique id of 0 names no parent: looked up, it would find any element without a unique id.
    if (mParentUID != 0) {
        if (Ptr<DialogBase> parent = mpResource->GetDialogBaseByUniqueID(mParentUID))
            return parent->ShiftSubElem(ToResourceID(), dir);
    }
    return mpResource->ShiftByUniqueId(static_cast<int>(mUID), dir);
}

String DialogBase::GetLangDBText(int id, const String&) {
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) {
        ConsoleBase::SetTags(0, "Dialog System");
        return String();
    }
    const LanguageResource* record = database->GetResource(id);
    return record != nullptr ? record->GetText() : String();
}

int DialogBase::SetLangDBText(int id, const String& text, const String&) {
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) {
        ConsoleBase::SetTags(0, "Dialog System");
        return -1;
    }
    LanguageResource* record = database->GetResource(id);
    if (record == nullptr) return 0;
    record->SetText(text);
    return text.empty() ? -1 : id;
}

// ---- Stored form

MetaOpResult DialogBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    auto* element = static_cast<DialogBase*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (element == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if ((element->mFlags.mFlags & kHasRuleFlag) != 0 && element->GetRule()->IsEmpty()) element->ClearRule();
    if (stream->IsWrite()) element->mbHasStyleGuides = element->mpStyleGuideRefs != nullptr;
    MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    if ((element->mFlags.mFlags & kHasRuleFlag) != 0) {
        Rule* rule = element->GetRule();
        result = PerformMetaOperation(rule, MetaClassDescription_Typed<Rule>::GetMetaClassDescription(), nullptr,
                                      eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
        if (result != eMetaOpResultSuccess) {
            if (reading) element->ClearRule();
            return eMetaOpResultFailure;
        }
    }
    if (element->mbHasStyleGuides) {
        if (reading && element->mpStyleGuideRefs == nullptr) element->mpStyleGuideRefs = new DCArray<StyleGuideRef>();
        result = PerformMetaOperation(element->mpStyleGuideRefs,
                                      MetaClassDescription_Typed<DCArray<StyleGuideRef>>::GetMetaClassDescription(),
                                      nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
        if (result != eMetaOpResultSuccess) {
            if (reading) {
                delete element->mpStyleGuideRefs;
                element->mpStyleGuideRefs = nullptr;
                element->mbHasStyleGuides = false;
            }
            return eMetaOpResultFailure;
        }
    } else if (reading) {
        delete element->mpStyleGuideRefs;
        element->mpStyleGuideRefs = nullptr;
    }
    if (reading && (element->mUID == 0 || element->mUID == 0xFFFFFFFFu) && !VHSQL::WorkingLocally())
        stream->mRuntimeFlags |= 1;
    return eMetaOpResultSuccess;
}

MetaOpResult DialogBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* element = static_cast<DialogBase*>(obj);
    if (element == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    if ((element->mFlags.mFlags & kHasRuleFlag) != 0)
        PerformMetaOperation(element->GetRule(), MetaClassDescription_Typed<Rule>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, userData);
    if (element->mbHasStyleGuides && element->mpStyleGuideRefs != nullptr)
        PerformMetaOperation(element->mpStyleGuideRefs,
                             MetaClassDescription_Typed<DCArray<StyleGuideRef>>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, userData);
    return eMetaOpResultSuccess;
}

void DialogBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogBase>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogBase>::GetVirtualVTable()},
        META_MEMBER(DialogBase, mDialogElemType, eMemberFlagEnum),
        META_MEMBER(DialogBase, mUID, 0),
        META_MEMBER(DialogBase, mhBackgroundChore, 0),
        META_MEMBER(DialogBase, mbHasStyleGuides, 0),
        META_MEMBER(DialogBase, mDependentVisBranch, 0),
        META_MEMBER(DialogBase, mDescriptiveName, 0),
        META_MEMBER(DialogBase, mFlags, 0),
        META_MEMBER(DialogBase, mTaskID, 0),
        MetaOp{eMetaOpSerializeAsync, &DialogBase::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &DialogBase::MetaOperation_SerializeMain});
    // clang-format on
}

void DialogBase::CreateDefaultPropsNamed(const char* name) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (cache == nullptr) return;
    const ResourceAddress address(Symbol(name), ResourceAddress::kCache);
    // An absent name answers the not-found handle, which is not empty.
    const HandleBase existing = cache->FindCachedObject(address);
    if (!existing.IsEmpty() && !existing.IsNotFound()) return;
    // The cache destroys what it holds through the type, so the set is made through it too.
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    HandleBase handle = cache->AddCachedObject(address, type->New(), type);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->LockAsNotUnloadable(true);
}

Handle<PropertySet> DialogBase::GetDefaultPropsNamed(const char* name) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (cache == nullptr) return Handle<PropertySet>();
    return Handle<PropertySet>(cache->FindCachedObject(ResourceAddress(Symbol(name), ResourceAddress::kCache)));
}
