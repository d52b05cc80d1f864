#include "core/GlobalPrefs.h"

#include "core/GameEngine.h"
#include "resource/HandleObjectInfo.h"

GlobalPrefsObjectBase::GlobalPrefsObjectBase(GlobalPrefCategory category, const Symbol& key, CreateFunction create,
                                             InitializeFunction initialize, ShutdownFunction shutdown)
    : mCategory(category), mKey(key), mpCreate(create), mpInitialize(initialize), mpShutdown(shutdown) {
    List& all = AllObjects();
    mpPrev = all.mpTail;
    if (all.mpTail != nullptr) all.mpTail->mpNext = this;
    all.mpTail = this;
    if (all.mpHead == nullptr) all.mpHead = this;
    ++all.mCount;
    List& own = Category(category);
    mpCategoryPrev = own.mpTail;
    if (own.mpTail != nullptr) own.mpTail->mpCategoryNext = this;
    own.mpTail = this;
    if (own.mpHead == nullptr) own.mpHead = this;
    ++own.mCount;
}

GlobalPrefsObjectBase::~GlobalPrefsObjectBase() {
    List& all = AllObjects();
    if (Contains(all, this, false)) {
        if (mpPrev != nullptr) mpPrev->mpNext = mpNext;
        if (mpNext != nullptr) mpNext->mpPrev = mpPrev;
        if (all.mpHead == this) all.mpHead = mpNext;
        if (all.mpTail == this) all.mpTail = mpPrev;
        --all.mCount;
    }
    List& own = Category(mCategory);
    if (Contains(own, this, true)) {
        if (mpCategoryPrev != nullptr) mpCategoryPrev->mpCategoryNext = mpCategoryNext;
        if (mpCategoryNext != nullptr) mpCategoryNext->mpCategoryPrev = mpCategoryPrev;
        if (own.mpHead == this) own.mpHead = mpCategoryNext;
        if (own.mpTail == this) own.mpTail = mpCategoryPrev;
        --own.mCount;
    }
}

// The lists are plain data without destructors, so objects destroyed at exit still find them.
GlobalPrefsObjectBase::List& GlobalPrefsObjectBase::AllObjects() {
    static List sAll;
    return sAll;
}

GlobalPrefsObjectBase::List& GlobalPrefsObjectBase::Category(GlobalPrefCategory category) {
    static List sCategories[kNumCategories];
    // An out-of-range category joins the last list rather than reaching past the table.
    if (category < 0) category = 0;
    if (category >= kNumCategories) category = kNumCategories - 1;
    return sCategories[category];
}

bool GlobalPrefsObjectBase::Contains(const List& list, const GlobalPrefsObjectBase* object, bool category) {
    for (const GlobalPrefsObjectBase* o = list.mpHead; o != nullptr; o = category ? o->mpCategoryNext : o->mpNext)
        if (o == object) return true;
    return false;
}

void GlobalPrefsObjectBase::ClearLists() {
    List& all = AllObjects();
    for (GlobalPrefsObjectBase* o = all.mpHead; o != nullptr;) {
        GlobalPrefsObjectBase* next = o->mpNext;
        o->mpPrev = o->mpNext = o->mpCategoryPrev = o->mpCategoryNext = nullptr;
        o = next;
    }
    all = List();
    for (int i = 0; i < kNumCategories; ++i) Category(i) = List();
}

namespace {

// The master preference set, loaded, with its record locked while the objects use it; null without one.
PropertySet* TakeMasterPreferences() {
    Handle<PropertySet>& master = GameEngine::GetPreferencesHandle();
    HandleObjectInfo* info = master.GetHandleObjectInfo();
    if (info == nullptr || master.IsNotFound()) return nullptr;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    info->EnsureIsLoaded();
    return master.GetObject();
}

}  // namespace

void GlobalPrefs::Initialize() {
    PropertySet* set = TakeMasterPreferences();
    if (set == nullptr) return;
    HandleLock<PropertySet> lock;
    lock = GameEngine::GetPreferencesHandle();
    for (GlobalPrefsObjectBase* o = GlobalPrefsObjectBase::AllObjects().mpHead; o != nullptr; o = o->mpNext)
        o->mpInitialize(o, set);
}

void GlobalPrefs::Shutdown(bool reset) {
    PropertySet* set = TakeMasterPreferences();
    if (set == nullptr) return;
    HandleLock<PropertySet> lock;
    lock = GameEngine::GetPreferencesHandle();
    for (GlobalPrefsObjectBase* o = GlobalPrefsObjectBase::AllObjects().mpHead; o != nullptr; o = o->mpNext) {
        set->RemoveAllCallbacks(o, Symbol());
        o->mpShutdown(o);
    }
    if (!reset) GlobalPrefsObjectBase::ClearLists();
}

GlobalPrefsObject<Handle<ZqOverlayData>> GlobalPrefs::sLoadingScreenOverlay(0, Symbol("Loading Screen Overlay"));
GlobalPrefsObject<Handle<ZqOverlayData>> GlobalPrefs::sPrefSavingOverlay(0, Symbol("Save Overlay"));
