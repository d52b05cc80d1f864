#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/UID.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationRegistry.h"
#include "localization/LocalizeInfo.h"
#include "reflection/Flags.h"
#include "reflection/MetaTypeName.h"

class LanguageDB;
class MetaClassDescription;

class ResourceConcreteLocation;

// A (project, database) pair whose id range a language database also holds: the line ids from
// ConstructID(project, db, 1) to ConstructID(project, db, 4095).
struct ProjectDatabaseIDPair {
    static constexpr char kMetaTypeName[] = "ProjectDatabaseIDPair";

    uint32_t mProjectID = 0;
    int32_t mDBID = UID::Generator::UninitUID();

    bool Holds(uint32_t id) const;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Language databases are owned by their handle or their dialog, never by a Ptr.
inline void PtrModifyRefCount(LanguageDB*, int) {}

// A language database (".landb"): the line records of one dialog or group of lines, keyed by 32-bit line
// id, with the localization registry that gives their flags meaning. Every database that is read joins one
// global list in most-recently-used order, through which all line lookups run: by id (the database the id
// names first, then databases whose extra ranges hold it, then all), by record name, or by a voice or
// animation name. A database whose mFlags has bit 1 is disabled and skipped by the record searches.
//
// The class also keeps the game language: the preference "Game Language", the fifteen language names,
// per-language file names and the project's language settings file.
//
// Main thread only: the list, the name cache and the preference are touched without locks.
class LanguageDB : public UID::Owner, public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "LanguageDB";

    enum : uint32_t { eDisabled = 1 };

    // The global list: count, head, tail (most recently used first). It does not own its members.
    struct List {
        int mCount = 0;
        LanguageDB* mpHead = nullptr;
        LanguageDB* mpTail = nullptr;
    };
    static List msLanguageDBList;

    static const String msCzech, msDutch, msEnglish, msFrench, msGerman, msHungarian, msItalian, msJapanese,
        msKorean, msPolish, msPortuguese, msRussian, msSimpleChinese, msSpanish, msTraditionalChinese;
    static bool gsUseMasterLocReg;
    static bool gsHackyLanguageInvalidate;

    // What a walk of the list reads of each database sits together (with the id in the base before it), so
    // that passing a database touches one cache line.
    Flags mFlags;
    uint32_t mProjectID;
    LanguageDB* mpPrev = nullptr;
    LanguageDB* mpNext = nullptr;
    bool mbInGlobalList = false;
    // The project and id the database had when it was linked, under which the id index counts it. A
    // database's id and project are set before it joins the list (its stored form is read first).
    uint64_t mListedKey = 0;

    Map<unsigned int, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

    LocalizeInfo mActiveLocalizations;
    bool mbActiveLocalizationsValid = false;

    LanguageDB();
    // Copies records, registry, flags, project id, ranges and computed localizations; outside the list.
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB&) = delete;
    // Unlinks a database that is linked; one taken out by MarkAsUnused stays out.
    ~LanguageDB() override;

    bool IsDisabled() const { return (static_cast<uint32_t>(mFlags.mFlags) & eDisabled) != 0; }

    // Searches over all loaded databases: the record (inside its database) or null. `outDB`, when given,
    // receives the database, which moves to the front of the list. With `followAlias`, a record with an
    // alias answers for the aliased record (null, written through `outDB`, when no database holds it).
    static LanguageRes* FindResourceGlobal(unsigned int id, Ptr<LanguageDB>* outDB, bool followAlias);
    // As FindResourceGlobal; when no loaded database holds the id, the current language's databases
    // ("*_<language>.landb") not read yet are read (they stay loaded) and searched: a line of the language
    // just chosen is found before any of its lines has played.
    static LanguageRes* FindResourceGlobalLoadingLanguage(unsigned int id, Ptr<LanguageDB>* outDB, bool followAlias);
    // By record name; may load the databases of the current language ("*_<language>.landb").
    static LanguageRes* FindResourceGlobalByName(const Symbol& name, Ptr<LanguageDB>* outDB, bool followAlias);
    // By a number written as a name ("1234.wav"), else by the name of a record's animation or voice.
    static LanguageRes* FindResourceGlobalByResNameOrID(const String& name, Ptr<LanguageDB>* outDB, bool followAlias);

    // Appends, in list order, every database whose map holds `id` (not emptied first).
    static void FindLoadedDBsContainingID(unsigned int id, DCArray<Ptr<LanguageDB>>& out, bool skipDisabled);
    static LanguageDB* FindDB(int dbID, bool skipDisabled);
    // The first database (disabled ones included) holding a record with that alias.
    static LanguageDB* FindDBUsingAliasID(unsigned int aliasID);

    LanguageRes* FindResource(unsigned int id);
    LanguageRes* FindResourceByName(const Symbol& name);
    LanguageRes* FindResourceWithAliasID(unsigned int aliasID);
    LanguageRes* FindResourceByResNameOrID(const String& name);

    unsigned int CreateResourceID(unsigned int resID) const;
    bool IsIDWithinLanguageIDRanges(unsigned int id) const;
    void GetLanguageIDRanges(DCArray<TRange<unsigned int>>& out, bool withExpanded) const;
    void GetImportedLanguageIDs(Set<unsigned int>& out, bool all) const;
    static bool IsIDCompatibleWithDB(unsigned int) { return true; }
    unsigned int CreateTestResourceIDWithSpecificID(unsigned int) const { return 0; }
    static bool CanCreateNew() { return false; }

    // The master registry when it is switched on and loads, else mRegistry.
    LocalizationRegistry& GetRegistry();
    const LocalizationRegistry& GetRegistryConst() const;
    // Computed once, on the first call.
    LocalizeInfo GetActiveLocalizations();

    void AddToGlobalList();
    // Takes the database out of the list (it stays marked as listed, so it is not linked again).
    void MarkAsUnused();
    void Clear();

    static String GetGameLanguage();
    static void SetGameLanguage(const String& language);
    static const String& GetDefaultLanguage() { return msEnglish; }
    static bool IsLanguageName(const Symbol& name);
    static String CreateFilenameForLanguage(const String& name, const String& language);
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);

    // The restore step and the engine's shutdown: forget the per-language database names so that the next
    // name search gathers them again (a change of game language does so too).
    static void InvalidateLanguageDatabaseNames();

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(SerializeMain);

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    void* GetMetaClassObjPointer() override { return this; }

private:
    void MoveToFront();
    // Takes the database out of the chain; the index of ids is left alone (MoveToFront relinks at once).
    void RemoveLinks();
    void Unlink();
    // The first database in list order whose id and project are those given (enabled or not), or null.
    static LanguageDB* FindNamedDB(uint32_t project, int32_t dbID);
    static LanguageRes* FollowAlias(LanguageRes* record, Ptr<LanguageDB>* outDB, bool chain);
};
