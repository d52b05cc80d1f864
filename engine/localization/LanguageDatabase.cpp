#include "localization/LanguageDatabase.h"

#include <cstdlib>
#include <cstring>

#include "dialog/text/DialogUtils.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/text/StringMask.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationHooks.h"
#include "localization/VHSQL.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceFinder.h"

VH_STATIC_GROUP(27) constinit Handle<LanguageDatabase> LanguageDatabase::shLangDb;
const String LanguageDatabase::msEnglish("English");
const String LanguageDatabase::msGerman("German");
const String LanguageDatabase::msFrench("French");
const String LanguageDatabase::msItalian("Italian");
const String LanguageDatabase::msJapanese("Japanese");
const String LanguageDatabase::msKorean("Korean");
const String LanguageDatabase::msPolish("Polish");
const String LanguageDatabase::msRussian("Russian");
const String LanguageDatabase::msCzech("Czech");
const String LanguageDatabase::msSpanish("Spanish");
const String LanguageDatabase::msPortuguese("Portuguese");
const String LanguageDatabase::msDutch("Dutch");
const String LanguageDatabase::msHungarian("Hungarian");
const String LanguageDatabase::msSimpleChinese("Simple Chinese");
const String LanguageDatabase::msTraditionalChinese("Traditional Chinese");

namespace {

// A database name must be a bare resource name: no folder or drive separator, no control character.
bool IsBareDatabaseName(const String& name) {
    for (const char c : std::string_view(name.data(), name.size())) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The database the current handle holds when it is loaded; never loads.
LanguageDatabase* LoadedGameLangDB() {
    HandleObjectInfo* info = LanguageDatabase::shLangDb.GetHandleObjectInfo();
    if (info == nullptr || LanguageDatabase::shLangDb.IsNotFound()) return nullptr;
    if (info->mpClassDescription != MetaClassDescription_Typed<LanguageDatabase>::GetDescriptionAddress())
        return nullptr;
    return static_cast<LanguageDatabase*>(info->mpObject.load(std::memory_order_acquire));
}

char* sLangDBStrTokPosition = nullptr;

}  // namespace

LanguageDatabase::LanguageDatabase(const LanguageDatabase& other)
    : mName(other.mName), mLanguageResources(other.mLanguageResources) {}

LanguageDatabase& LanguageDatabase::operator=(const LanguageDatabase& other) {
    if (this == &other) return *this;
    mName = other.mName;
    mLanguageResources = other.mLanguageResources;
    return *this;
}

// ---- The current database.

String LanguageDatabase::GetGameLangDBName() {
    if (ObjCacheMgr::spGlobalObjCache == nullptr) return String();
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return String();
    if (!prefs->ExistKey(kPropKeyGameLangDB, true))
        prefs->SetKeyValue(kPropKeyGameLangDB, String("english.langdb"));
    String name;
    if (!prefs->GetKeyValue(kPropKeyGameLangDB, name)) return String();
    return name;
}

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB() {
    return shLangDb;
}

void LanguageDatabase::SetGameLangDB(const String& name) {
    if (!IsBareDatabaseName(name)) {
        String shown(name);
        for (String::size_type i = 0; i < shown.size(); ++i) {
            if (static_cast<unsigned char>(shown[i]) < 0x20 || shown[i] == 0x7F) shown[i] = '?';
        }
        Console_Printf(
            "Game Language Database '%s' is not a resource name: the language database is unchanged\n",
            shown.c_str());
        return;
    }
    Handle<LanguageDatabase> wanted;
    wanted = Symbol(name);
    if (wanted.GetHandleObjectInfo() == shLangDb.GetHandleObjectInfo()) return;
    Shutdown();
    shLangDb = wanted;
    if (wanted.IsEmpty() || wanted.IsNotFound() || wanted.GetObject() == nullptr) return;
    String language(name);
    const String::size_type dot = language.rfind('.');
    if (dot != String::npos) language = String(std::string_view(language.data(), dot));
    wanted.GetHandleObjectInfo()->LockAsNotUnloadable(true);
    LanguageDB::SetGameLanguage(language);
}

void LanguageDatabase::UnlockGameLangDB() {
    if (LanguageDatabase* db = LoadedGameLangDB()) db->UnbindLoadedRecords();
    HandleObjectInfo* info = shLangDb.GetHandleObjectInfo();
    if (info != nullptr && !shLangDb.IsNotFound()) info->LockAsNotUnloadable(false);
}

void LanguageDatabase::Shutdown() {
    UnlockGameLangDB();
    shLangDb.Clear();
}

void LanguageDatabase::UnbindLoadedRecords() {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    for (auto& [id, record] : mLanguageResources) {
        const HandleBase held = cache->FindCachedObject(ResourceAddress(record.mResSymbol));
        HandleObjectInfo* info = held.GetHandleObjectInfo();
        if (info == nullptr || held.IsNotFound() || info->mpObject.load(std::memory_order_acquire) != &record)
            continue;
        info->ResetLoadStatus();
        info->mpObject.store(nullptr, std::memory_order_release);
    }
}

void LanguageDatabase::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    const auto generate = LocalizationHooks::Get().mpGenerateProps;
    if (generate == nullptr) return;
    PropertySet defaults;
    const MetaClassDescription* type =
        MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription();
    defaults.SetKeyValue(kPropKeyGameLangDB, msEnglish + "." + type->mpExtension);
    defaults.SetKeyValue(kPropKeySystemLang, msEnglish);
    defaults.SetKeyValue(kPropKeyGameLanguage, msEnglish);
    generate(location, String("project_language.prop"), defaults);
}

bool LanguageDatabase::HasBeenLocalized() {
    Set<String> names;
    const StringMask mask(String("*.langdb"));
    ResourceFinder::GetResourceNames(names, &mask);
    if (names.empty()) return false;
    const String current = GetGameLangDBName();
    for (const String& name : names) {
        if (!name.FileName().IsEquivalentTo(std::string_view(current.data(), current.size()))) return true;
    }
    return false;
}

String& LanguageDatabase::EnforceNewlines(String& text) {
    text.ReplaceAllOccurrences("\r\n", "\n");
    text.ReplaceAllOccurrences("\r", "\n");
    return text;
}

// ---- Lookups.

LanguageResource* LanguageDatabase::GetResource(int id) const {
    const auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : const_cast<LanguageResource*>(&found->second);
}

LanguageResource* LanguageDatabase::GetResourceByName(const Symbol& name) const {
    for (const auto& [id, record] : mLanguageResources) {
        if (record.mResSymbol == name) return const_cast<LanguageResource*>(&record);
    }
    return nullptr;
}

LanguageResource* LanguageDatabase::GetResourceByFile(const String& file) const {
    const Symbol name(file);
    // The id as decimal text; a number past the id range names no record.
    const uint32_t number = LanguageRes::ParseDecimalID(file.c_str());
    for (const auto& [id, record] : mLanguageResources) {
        // A handle that names nothing matches no file, not even the empty one.
        const Symbol animation = record.mhAnimation.GetObjectName();
        const Symbol voice = record.mhVoiceData.GetObjectName();
        if ((animation.mCrc64 != 0 && animation == name) || (voice.mCrc64 != 0 && voice == name) ||
            (number != 0 && static_cast<int64_t>(number) == record.mId))
            return const_cast<LanguageResource*>(&record);
    }
    return nullptr;
}

int LanguageDatabase::GetSpokenCharacterCount(String* prefix, bool voicedOnly) {
    int count = 0;
    for (const auto& [id, record] : mLanguageResources) {
        const int32_t flags = record.mFlags.mFlags;
        if ((flags & LanguageResource::eIsSilent) != 0) continue;
        if (voicedOnly && (flags & LanguageResource::eIsVoiced) == 0) continue;
        if (prefix != nullptr &&
            !record.mPrefix.IsEquivalentTo(std::string_view(prefix->data(), prefix->size())))
            continue;
        String text(record.mText);
        DialogUtils::RemoveAllComments(text);
        count += static_cast<int>(text.size());
    }
    return count;
}

bool LanguageDatabase::RecordExists(int id) const {
    return GetResource(id) != nullptr;
}

bool LanguageDatabase::IsRecordModified(int id) const {
    if (!WorkingLocally()) return true;
    const LanguageResource* record = GetResource(id);
    return record != nullptr && record->IsModified();
}

bool LanguageDatabase::IsRecordModifiable(int id) const {
    return RecordExists(id) || !WorkingLocally();
}

// ---- The inert editing interface.

bool LanguageDatabase::WorkingLocally() {
    return VHSQL::WorkingLocally();
}
bool LanguageDatabase::Connect() {
    return WorkingLocally() || VHSQL::Connect();
}
bool LanguageDatabase::IsConnected() {
    return WorkingLocally() || VHSQL::IsConnected();
}

bool LanguageDatabase::Disconnect() {
    const bool local = WorkingLocally();
    if (!local) VHSQL::Disconnect();
    return local;
}

bool LanguageDatabase::RefreshRecord(int id, bool force) {
    if (!WorkingLocally()) SQLRefreshRecord(id, force, 0);
    return true;
}

bool LanguageDatabase::GetSharableRecordMatch(DCArray<Ptr<LanguageResource>>& out, int, const String&,
                                              const String&) {
    out.Clear(0);
    return false;
}

// ---- Tab-delimited text helpers.

bool IsQuoteDelimited(const char* field) {
    if (field == nullptr) return false;
    const size_t length = std::strlen(field);
    if (length == 2 && field[0] == '"' && field[1] == '"') return true;
    if (length < 3) return false;
    const bool endsWithQuote = field[length - 1] == '"';
    if (field[0] == '"' && field[1] != '"') return endsWithQuote;
    return length >= 5 && field[0] == '"' && field[1] == '"' && field[2] == '"' && field[3] != '"' &&
           endsWithQuote;
}

char* LangDBStrTok(char* text, char delimiter) {
    char* start = text;
    if (start == nullptr) {
        if (sLangDBStrTokPosition == nullptr) return nullptr;
        start = sLangDBStrTokPosition + 1;
    }
    sLangDBStrTokPosition = std::strchr(start, delimiter);
    if (sLangDBStrTokPosition != nullptr) *sLangDBStrTokPosition = '\0';
    return start;
}
