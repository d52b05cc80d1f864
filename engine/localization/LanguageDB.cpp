#include "localization/LanguageDB.h"

#include <cstdlib>
#include <unordered_map>

#include "foundation/EngineConstants.h"
#include "foundation/text/StringMask.h"
#include "localization/LocalizationHooks.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleBase.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourcePatchSet.h"

LanguageDB::List LanguageDB::msLanguageDBList;
const String LanguageDB::msCzech("czech");
const String LanguageDB::msDutch("dutch");
const String LanguageDB::msEnglish("english");
const String LanguageDB::msFrench("french");
const String LanguageDB::msGerman("german");
const String LanguageDB::msHungarian("hungarian");
const String LanguageDB::msItalian("italian");
const String LanguageDB::msJapanese("japanese");
const String LanguageDB::msKorean("korean");
const String LanguageDB::msPolish("polish");
const String LanguageDB::msPortuguese("portuguese");
const String LanguageDB::msRussian("russian");
const String LanguageDB::msSimpleChinese("chinese");
const String LanguageDB::msSpanish("spanish");
const String LanguageDB::msTraditionalChinese("traditional_chinese");
bool LanguageDB::gsUseMasterLocReg = true;
bool LanguageDB::gsHackyLanguageInvalidate = false;

namespace {

// The cached names of the current language's database resources (kept for the whole run).
Set<Symbol>& LandbNames() {
    static Set<Symbol> names;
    return names;
}

// The game language the cached names were gathered for: names gathered for another language are not the
// current language's, so a change of language gathers them again.
String& LandbNamesLanguage() {
    static String language;
    return language;
}

// The names of the current language's database resources ("*_<language>.landb"): gathered on first use, and
// again after a restore or once the language has changed.
Set<Symbol>& GameLanguageDatabaseNames() {
    Set<Symbol>& names = LandbNames();
    const String language = LanguageDB::GetGameLanguage();
    if (!LanguageDB::gsHackyLanguageInvalidate || LandbNamesLanguage() != language) {
        names.clear();
        LandbNamesLanguage() = language;
        // A language holding mask characters would widen the mask to other languages' databases.
        if (language.find_first_of("*?") != String::npos) {
            Console_Printf("Game Language '%s' is not a language name: no per-language database is searched\n",
                           language.c_str());
        } else {
            const StringMask mask(String("*_") + language + ".landb");
            ResourceFinder::GetResources(names, &mask);
        }
        LanguageDB::gsHackyLanguageInvalidate = true;
    }
    return names;
}

// How many listed databases carry each (project, id) key, and one of them: a key carried by one database
// is answered without walking the list.
struct NamedEntry {
    int mCount = 0;
    LanguageDB* mpDatabase = nullptr;
};
std::unordered_map<uint64_t, NamedEntry>& NamedIndex() {
    static std::unordered_map<uint64_t, NamedEntry> index;
    return index;
}

uint64_t NamedKey(uint32_t project, int32_t dbID) { return (uint64_t{project} << 32) | static_cast<uint32_t>(dbID); }

int32_t CurrentProjectID() {
    const auto projectID = LocalizationHooks::Get().mpProjectID;
    return projectID != nullptr ? projectID() : 0;
}

constinit const Symbol kLanguageRegisterNameKey("Language Register Name");
constinit const Symbol kEnableNewSystemKey("Language Sync-- Enable New System for Project");

}  // namespace

bool ProjectDatabaseIDPair::Holds(uint32_t id) const {
    const uint32_t db = static_cast<uint32_t>(mDBID);
    return id >= LanguageRes::ConstructID(mProjectID, db, LanguageRes::msResIDRange.min) &&
           id <= LanguageRes::ConstructID(mProjectID, db, LanguageRes::msResIDRange.max);
}

LanguageDB::LanguageDB() : mProjectID(static_cast<uint32_t>(CurrentProjectID())) {}

LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      mFlags(other.mFlags),
      mProjectID(other.mProjectID),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mExpandedIDRanges(other.mExpandedIDRanges),
      mActiveLocalizations(other.mActiveLocalizations),
      mbActiveLocalizationsValid(other.mbActiveLocalizationsValid) {}

LanguageDB::~LanguageDB() {
    if (mbInGlobalList) Unlink();
}

MetaClassDescription* LanguageDB::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<LanguageDB>::GetMetaClassDescription();
}

// ---- The global list.

void LanguageDB::AddToGlobalList() {
    if (mbInGlobalList) return;
    List& list = msLanguageDBList;
    mpPrev = list.mpTail;
    mpNext = nullptr;
    if (list.mpTail != nullptr)
        list.mpTail->mpNext = this;
    else
        list.mpHead = this;
    list.mpTail = this;
    ++list.mCount;
    mbInGlobalList = true;
    mListedKey = NamedKey(mProjectID, miUniqueID);
    NamedEntry& entry = NamedIndex()[mListedKey];
    if (++entry.mCount == 1) entry.mpDatabase = this;
}

// Takes the database out of the list when it is linked there; a database already out (or never in)
// changes nothing, so the count only falls for a real unlink.
void LanguageDB::Unlink() {
    List& list = msLanguageDBList;
    const bool linked = list.mpHead == this || mpPrev != nullptr || mpNext != nullptr;
    if (!linked) return;
    RemoveLinks();
    --list.mCount;
    auto& index = NamedIndex();
    const auto found = index.find(mListedKey);
    if (found == index.end()) return;
    if (--found->second.mCount <= 0)
        index.erase(found);
    else if (found->second.mpDatabase == this)
        found->second.mpDatabase = nullptr;  // found again by the next walk
}

void LanguageDB::RemoveLinks() {
    List& list = msLanguageDBList;
    if (mpPrev != nullptr)
        mpPrev->mpNext = mpNext;
    else
        list.mpHead = mpNext;
    if (mpNext != nullptr)
        mpNext->mpPrev = mpPrev;
    else
        list.mpTail = mpPrev;
    mpPrev = nullptr;
    mpNext = nullptr;
}

LanguageDB* LanguageDB::FindNamedDB(uint32_t project, int32_t dbID) {
    auto& index = NamedIndex();
    const auto found = index.find(NamedKey(project, dbID));
    if (found == index.end()) return nullptr;
    NamedEntry& entry = found->second;
    LanguageDB* db = entry.mCount == 1 ? entry.mpDatabase : nullptr;
    if (db != nullptr && db->miUniqueID == dbID && db->mProjectID == project) return db;
    for (db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        if (db->miUniqueID != dbID || db->mProjectID != project) continue;
        if (entry.mCount == 1) entry.mpDatabase = db;
        return db;
    }
    return nullptr;
}

void LanguageDB::MarkAsUnused() { Unlink(); }

void LanguageDB::MoveToFront() {
    List& list = msLanguageDBList;
    if (list.mpHead == this || !mbInGlobalList) return;
    const bool linked = mpPrev != nullptr || mpNext != nullptr;
    if (!linked) return;
    RemoveLinks();
    mpNext = list.mpHead;
    mpPrev = nullptr;
    if (list.mpHead != nullptr)
        list.mpHead->mpPrev = this;
    else
        list.mpTail = this;
    list.mpHead = this;
}

void LanguageDB::Clear() {
    mLanguageResources.clear();
    mRegistry.Clear();
    UID::Generator::Reset();
}

// ---- Searches in one database.

LanguageRes* LanguageDB::FindResource(unsigned int id) {
    // Databases hold runs of neighbouring ids: an id outside this one's run needs no tree search.
    if (mLanguageResources.empty() || id < mLanguageResources.begin()->first ||
        id > mLanguageResources.rbegin()->first)
        return nullptr;
    const auto found = mLanguageResources.find(id);
    return found != mLanguageResources.end() ? &found->second : nullptr;
}

LanguageRes* LanguageDB::FindResourceByName(const Symbol& name) {
    for (auto& [id, record] : mLanguageResources) {
        if (record.mResName == name) return &record;
    }
    return nullptr;
}

LanguageRes* LanguageDB::FindResourceWithAliasID(unsigned int aliasID) {
    for (auto& [id, record] : mLanguageResources) {
        if (record.mIDAlias == aliasID) return &record;
    }
    return nullptr;
}

LanguageRes* LanguageDB::FindResourceByResNameOrID(const String& name) {
    if (name.empty()) return nullptr;
    String bare(name);
    bare.RemoveExtension();
    const char* p = bare.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // Leading digits only; a number too large for a line id names no record.
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9' && number <= 0xFFFFFFFFu; ++p) number = number * 10 + static_cast<uint64_t>(*p - '0');
    if (number != 0 && number <= 0xFFFFFFFFu) {
        if (LanguageRes* record = FindResource(static_cast<unsigned int>(number))) return record;
    }
    const Symbol whole(name);
    for (auto& [id, record] : mLanguageResources) {
        if (record.mhAnimation.GetObjectName() == whole || record.mhVoiceData.GetObjectName() == whole) return &record;
    }
    return nullptr;
}

// ---- Searches over all databases.

LanguageRes* LanguageDB::FollowAlias(LanguageRes* record, Ptr<LanguageDB>* outDB, bool chain) {
    if (!chain) {
        if (outDB != nullptr) *outDB = nullptr;
        return FindResourceGlobal(record->mIDAlias, outDB, false);
    }
    // Followed without recursion; a chain longer than the number of records it could visit is a cycle.
    size_t steps = 0;
    size_t limit = 0;
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) limit += db->mLanguageResources.size();
    while (record != nullptr && record->mIDAlias != 0) {
        if (outDB != nullptr) *outDB = nullptr;
        if (++steps > limit) return nullptr;
        record = FindResourceGlobal(record->mIDAlias, outDB, false);
    }
    return record;
}

LanguageRes* LanguageDB::FindResourceGlobal(unsigned int id, Ptr<LanguageDB>* outDB, bool followAlias) {
    uint32_t project = 0;
    uint32_t dbID = 0;
    uint32_t res = 0;
    LanguageRes::ParseID(id, project, dbID, res);
    LanguageDB* holder = nullptr;
    LanguageRes* record = nullptr;
    // The first enabled database named by the id: when the first one so named is disabled, the next one
    // so named is taken.
    LanguageDB* named = FindNamedDB(project, static_cast<int32_t>(dbID));
    for (; named != nullptr; named = named->mpNext) {
        if (named->IsDisabled() || named->miUniqueID != static_cast<int32_t>(dbID) || named->mProjectID != project)
            continue;
        record = named->FindResource(id);
        if (record != nullptr) holder = named;
        break;
    }
    if (record == nullptr) {
        for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
            if (db->IsDisabled()) continue;
            if (id != 0 && !db->IsIDWithinLanguageIDRanges(id)) continue;
            record = db->FindResource(id);
            if (record != nullptr) holder = db;
            break;
        }
    }
    if (record == nullptr) {
        for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr && record == nullptr; db = db->mpNext) {
            if (db->IsDisabled()) continue;
            record = db->FindResource(id);
            if (record != nullptr) holder = db;
        }
    }
    if (record == nullptr) return nullptr;
    if (outDB != nullptr) {
        *outDB = holder;
        holder->MoveToFront();
    }
    if (followAlias && record->mIDAlias != 0) {
        const auto endless = LocalizationHooks::Get().mpAllowEndlessAliasChain;
        return FollowAlias(record, outDB, endless != nullptr && endless());
    }
    return record;
}

LanguageRes* LanguageDB::FindResourceGlobalByName(const Symbol& name, Ptr<LanguageDB>* outDB, bool followAlias) {
    if (name.mCrc64 == 0) return nullptr;
    Set<int32_t> searched;
    LanguageDB* holder = nullptr;
    LanguageRes* record = nullptr;
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr && record == nullptr; db = db->mpNext) {
        if (db->IsDisabled()) continue;
        searched.insert(db->miUniqueID);
        record = db->FindResourceByName(name);
        if (record != nullptr) holder = db;
    }
    if (record == nullptr) {
        for (const Symbol& resource : GameLanguageDatabaseNames()) {
            HandleLock<LanguageDB> lock{ResourceAddress(resource)};
            LanguageDB* db = lock.GetObject();
            if (db == nullptr || db->IsDisabled() || searched.count(db->miUniqueID) != 0) continue;
            record = db->FindResourceByName(name);
            if (record != nullptr) {
                holder = db;
                break;
            }
        }
    }
    if (record == nullptr) return nullptr;
    if (outDB != nullptr) {
        *outDB = holder;
        holder->MoveToFront();
    }
    if (followAlias && record->mIDAlias != 0) return FollowAlias(record, outDB, false);
    return record;
}

LanguageRes* LanguageDB::FindResourceGlobalLoadingLanguage(unsigned int id, Ptr<LanguageDB>* outDB,
                                                           bool followAlias) {
    if (LanguageRes* record = FindResourceGlobal(id, outDB, followAlias)) return record;
    if (id == 0) return nullptr;
    // Each database of the current language that was not read yet is read now (and stays listed); only a
    // database read here can hold the line.
    const int listed = msLanguageDBList.mCount;
    for (const Symbol& resource : GameLanguageDatabaseNames()) {
        HandleLock<LanguageDB> lock{ResourceAddress(resource)};
        lock.GetObject();
    }
    return msLanguageDBList.mCount != listed ? FindResourceGlobal(id, outDB, followAlias) : nullptr;
}

LanguageRes* LanguageDB::FindResourceGlobalByResNameOrID(const String& name, Ptr<LanguageDB>* outDB,
                                                        bool followAlias) {
    if (name.empty()) return nullptr;
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        if (db->IsDisabled()) continue;
        LanguageRes* record = db->FindResourceByResNameOrID(name);
        if (record == nullptr) continue;
        if (outDB != nullptr) {
            *outDB = db;
            db->MoveToFront();
        }
        if (followAlias && record->mIDAlias != 0) return FollowAlias(record, outDB, false);
        return record;
    }
    return nullptr;
}

void LanguageDB::FindLoadedDBsContainingID(unsigned int id, DCArray<Ptr<LanguageDB>>& out, bool skipDisabled) {
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        if (skipDisabled && db->IsDisabled()) continue;
        if (db->FindResource(id) != nullptr) out.Push_Back(Ptr<LanguageDB>(db));
    }
}

LanguageDB* LanguageDB::FindDB(int dbID, bool skipDisabled) {
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        if (skipDisabled && db->IsDisabled()) continue;
        if (db->miUniqueID == dbID) return db;
    }
    return nullptr;
}

LanguageDB* LanguageDB::FindDBUsingAliasID(unsigned int aliasID) {
    for (LanguageDB* db = msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        if (db->FindResourceWithAliasID(aliasID) != nullptr) return db;
    }
    return nullptr;
}

// ---- Ids and ranges.

unsigned int LanguageDB::CreateResourceID(unsigned int resID) const {
    return LanguageRes::ConstructID(static_cast<uint32_t>(CurrentProjectID()), static_cast<uint32_t>(miUniqueID), resID);
}

bool LanguageDB::IsIDWithinLanguageIDRanges(unsigned int id) const {
    if (id == 0) return true;
    for (int i = 0; i < mExpandedIDRanges.GetSize(); ++i) {
        if (mExpandedIDRanges[i].Holds(id)) return true;
    }
    return false;
}

void LanguageDB::GetLanguageIDRanges(DCArray<TRange<unsigned int>>& out, bool withExpanded) const {
    out.Push_Back(TRange<unsigned int>(0, 0));
    if (!withExpanded) return;
    for (int i = 0; i < mExpandedIDRanges.GetSize(); ++i) {
        const ProjectDatabaseIDPair& pair = mExpandedIDRanges[i];
        const uint32_t db = static_cast<uint32_t>(pair.mDBID);
        out.Push_Back(TRange<unsigned int>(LanguageRes::ConstructID(pair.mProjectID, db, LanguageRes::msResIDRange.min),
                                           LanguageRes::ConstructID(pair.mProjectID, db, LanguageRes::msResIDRange.max)));
    }
}

void LanguageDB::GetImportedLanguageIDs(Set<unsigned int>& out, bool all) const {
    for (const auto& [key, record] : mLanguageResources) {
        if (record.mID != 0 && (all || !IsIDWithinLanguageIDRanges(record.mID))) out.insert(record.mID);
    }
}

// ---- Registry and localizations.

LocalizationRegistry& LanguageDB::GetRegistry() {
    if (gsUseMasterLocReg) {
        Handle<LocalizationRegistry> master = LocalizationRegistry::GetMasterLocReg();
        if (LocalizationRegistry* registry = master.GetObject()) return *registry;
    }
    return mRegistry;
}

const LocalizationRegistry& LanguageDB::GetRegistryConst() const {
    return const_cast<LanguageDB*>(this)->GetRegistry();
}

LocalizeInfo LanguageDB::GetActiveLocalizations() {
    if (!mbActiveLocalizationsValid) {
        mActiveLocalizations.ReflectActive(GetRegistryConst());
        mbActiveLocalizationsValid = true;
    }
    return mActiveLocalizations;
}

// ---- The game language.

String LanguageDB::GetGameLanguage() {
    String language;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->GetKeyValue(kPropKeyGameLanguage, language);
    return language;
}

void LanguageDB::SetGameLanguage(const String& language) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return;
    String lower(language);
    lower.ToLower();
    String current;
    if (const String* held = prefs->GetKeyValuePtr<String>(kPropKeyGameLanguage)) current = *held;
    if (!lower.empty() && current == lower) return;
    String chosen = ResourcePatchSet::FindSet(Symbol(language)) ? language : msEnglish;
    chosen.ToLower();
    prefs->SetKeyValue(kPropKeyGameLanguage, chosen);
}

void LanguageDB::InvalidateLanguageDatabaseNames() {
    gsHackyLanguageInvalidate = false;
    LandbNames().clear();
    LandbNamesLanguage().clear();
}

bool LanguageDB::IsLanguageName(const Symbol& name) {
    return LocalizeInfo::EnumerateLanguage(name) != LocalizeInfo::eLanguage_None;
}

String LanguageDB::CreateFilenameForLanguage(const String& name, const String& language) {
    String result(name);
    result.RemoveExtension();
    result += "_";
    result += language;
    result += ".landb";
    result.ToLower();
    return result;
}

void LanguageDB::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    const auto generate = LocalizationHooks::Get().mpGenerateProps;
    if (generate == nullptr) return;
    PropertySet defaults;
    defaults.SetKeyValue(kLanguageRegisterNameKey, String("register.lanreg"));
    defaults.SetKeyValue(kEnableNewSystemKey, true);
    generate(location, String("project_lang.prop"), defaults);
}
