#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/LocalizeInfo.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"

class LanguageRes;
class MetaClassDescription;
template <class T>
class Ptr;

// A reference to a localized line by its id alone (0: no line). Every query finds the line again across
// all loaded language databases and answers for the localizations active in the database that holds it,
// so a reference never holds a pointer that could dangle. A missing line answers empty text, the empty
// name, zero flags and false. Each successful query moves the holding database to the front of the list.
// Main thread.
class LanguageResProxy {
public:
    static constexpr char kMetaTypeName[] = "LanguageResProxy";

    // A plain record no engine operation uses: two empty texts and 0.
    struct Pending {
        String mText1;
        String mText2;
        int mValue = 0;
    };

    uint32_t mID = 0;

    LanguageResProxy() = default;
    explicit LanguageResProxy(uint32_t id) : mID(id) {}
    LanguageResProxy(const LanguageResProxy& other) = default;
    LanguageResProxy& operator=(const LanguageResProxy& other) = default;
    ~LanguageResProxy() { mID = 0; }

    void Clear() { mID = 0; }
    void CopyOther(const LanguageResProxy& other) { mID = other.mID; }

    // Engine start-up and shutdown: nothing to set up or release.
    static void Initialize() {}
    static void Shutdown() {}

    // The record (null for id 0 or when no enabled database holds it); `info` receives the holding
    // database's active localizations, and keeps its value when none is found.
    LanguageRes* GetLanguageRes(LocalizeInfo& info, bool followAlias) const;
    const String& GetText(bool followAlias, bool unused) const;
    const String& GetPrefix(bool followAlias, bool unused) const;
    // False, outputs untouched, when there is no record.
    bool GetPrefixAndText(const String** prefix, const String** text, bool followAlias, bool unused) const;
    const Flags& GetFlags(bool followAlias, bool unused) const;
    const Symbol& GetResourceName(bool followAlias) const;
    bool HasValidLanguageRes(bool followAlias) const;
    // The record's alias id (0 without a record); true when it is not 0. A null `record` is looked up.
    bool IsAliased(unsigned int& alias, LanguageRes* record) const;

    // Member mID (uint32); ObjectState (always success) and ToString (the line's text, aliases followed).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(ToString);
};
