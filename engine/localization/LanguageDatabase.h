#pragma once

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/LanguageResource.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class ResourceConcreteLocation;

// A legacy language database (".langdb"): every line of one language, by line id. The game has one current
// database, named by the preference "Game Language Database" and held in shLangDb; the per-line resources
// "<id>.langres", the line references (LanguageResourceProxy) and the lookups by id all resolve through it.
// Records live by value in mLanguageResources; every record pointer handed out points into that map and is
// never owned by its holder.
//
// The editing back end (a shared record store with refresh, update, sharing and tab-delimited import and
// export) is inert: this engine always works locally (VHSQL), so its operations give fixed answers and change
// nothing.
//
// Main thread only.
class LanguageDatabase {
public:
    static constexpr char kMetaTypeName[] = "LanguageDatabase";

    // The two links of a list node; the engine puts databases in no list.
    LanguageDatabase* mpPrev = nullptr;
    LanguageDatabase* mpNext = nullptr;

    String mName;
    Map<int, LanguageResource> mLanguageResources;

    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase& other);
    LanguageDatabase& operator=(const LanguageDatabase& other);
    ~LanguageDatabase() = default;

    // The game's current database; empty at start.
    static Handle<LanguageDatabase> shLangDb;

    static const String msEnglish, msGerman, msFrench, msItalian, msJapanese, msKorean, msPolish, msRussian,
        msCzech, msSpanish, msPortuguese, msDutch, msHungarian, msSimpleChinese, msTraditionalChinese;
    // Markers of the tab-delimited text form.
    static constexpr char kEndMarker[] = "e_N_D";
    static constexpr char kQuotePlaceholder[] = "\x07";

    // The value of "Game Language Database" (written "english.langdb" when absent); the empty string,
    // writing nothing, before the global object cache exists.
    static String GetGameLangDBName();
    static Handle<LanguageDatabase> GetGameLangDB();
    // Makes the named database the game's: the old one's loaded line objects are unbound and it is unlocked,
    // the new one is locked and the game language follows its name. A name that holds a path or drive
    // separator or a control character is refused with a console line, and nothing changes.
    static void SetGameLangDB(const String& name);
    // Unbinds the current database's loaded line objects, unlocks it and forgets it.
    static void Shutdown();
    // Clears the not-unloadable lock of the current database (the engine's early shutdown step).
    static void UnlockGameLangDB();
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);
    static bool HasBeenLocalized();
    static String& EnforceNewlines(String& text);
    static void Initialize() {}
    static void SQLOnGameLangDBChanged() {}

    void Clear() { mLanguageResources.clear(); }
    LanguageResource* GetResource(int id) const;
    LanguageResource* GetResourceByName(const Symbol& name) const;
    LanguageResource* GetResourceByFile(const String& file) const;
    int GetSpokenCharacterCount(String* prefix, bool voicedOnly);
    bool RecordExists(int id) const;
    bool IsRecordModified(int id) const;
    bool IsRecordModifiable(int id) const;

    // The inert editing interface.
    static bool WorkingLocally();
    static bool Connect();
    static bool IsConnected();
    static bool Disconnect();
    bool IsEditable() const { return WorkingLocally(); }
    bool UpdateRecord(int) { return WorkingLocally(); }
    bool RefreshRecord(int id, bool force);
    bool GetSharableRecordMatch(DCArray<Ptr<LanguageResource>>& out, int, const String&, const String&);
    LanguageResource* AddResource(int) { return nullptr; }
    String GetTabDelimitedEntry(const LanguageResource&) const { return String(); }
    bool SQLRefreshRecord(int, bool, int) { return true; }
    bool SQLRefreshRecord(Ptr<LanguageResource>, bool, int) { return true; }
    bool SQLRefreshAllRecords(bool, int) { return true; }
    bool SQLUpdateAllRecords(int) { return true; }
    bool SQLUpdateAllDirtyRecords(int) { return true; }
    bool SQLUpdateDirtyRecords(Set<int>&, int) { return true; }
    bool SQLIsLanguageInDB(int) { return true; }
    bool SQLDeleteRecord(int) { return true; }
    bool RefreshAllRecords(bool, const String&) { return false; }
    bool RemoveResources(int) { return false; }
    bool RemoveResources(DArray<int>&) { return false; }
    bool UpdateAllRecords() { return false; }
    bool UpdateAllDirtyRecords() { return false; }
    bool UpdateDirtyRecords(Set<int>&) { return false; }
    int NumResourcesReferenced() { return 0; }
    int RecordCount(bool, bool, bool, bool, bool, bool) { return 0; }
    int PrefixMatchCount(const String&, bool) { return 0; }
    int TextMatchCount(const String&) { return 0; }
    bool ExportTabDelimited(const String&) const { return false; }
    bool ExportTabDelimitedEncode() { return false; }
    bool ImportTabDelimited(const String&, bool) { return false; }
    bool SQLLocalRecordMatchesDB(int, int) { return false; }
    bool SQLRecordExists(int) { return false; }
    bool SQLUpdateRecord(int, int) { return false; }
    bool SQLUpdateRecord(Ptr<LanguageResource>, int) { return false; }
    bool SQLGetSharableRecordMatch(DCArray<Ptr<LanguageResource>>&, int, const String&, const String&, int) {
        return false;
    }
    void FindUnreferencedRecords(DArray<int>&, bool) {}
    void GeneratePrefixList(DCArray<String>&) {}
    void FixTextErrors() {}
    static void ProcessStringPreTabOutput(String&) {}
    static void ProcessStringPostTabInput(String&) {}

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(OpenEditor);

private:
    // Resets the object record of every loaded "<id>.langres" that points into this database.
    void UnbindLoadedRecords();
};

// The tab-delimited text helpers of the inert import.
bool IsQuoteDelimited(const char* field);
// Splits like strtok but keeps empty fields; remembers its position in one static (not reentrant).
char* LangDBStrTok(char* text, char delimiter);
