#pragma once

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "dialog/Dlg.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

// For each dialog, the line ids its language database uses, so that the dialog holding a line can be found
// (resource "llm"; the one map is "LanguageLookup.llm"). Built and saved by production tools; the engine
// knows the type and offers the operations. Main thread.
class LanguageLookupMap {
public:
    static constexpr char kMetaTypeName[] = "LanguageLookupMap";
    static const String msMapName;

    // One dialog's ids: the id range of its database and the ids of its records.
    struct DlgIDSet {
        static constexpr char kMetaTypeName[] = "LanguageLookupMap::DlgIDSet";

        TRange<unsigned int> mIDRange;
        Set<unsigned int> mAdditionalIDs;
        Handle<Dlg> mhDlg;

        // Empties the handle and the set; the range becomes 0, 0.
        void Clear();
        // Members mIDRange, mAdditionalIDs, mhDlg.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // The handle of "LanguageLookup.llm".
    static Handle<LanguageLookupMap> GetMap();

    // Whether the range holds the id. A bound whose float value is the unset marker (the lower bound
    // -9999999 taken as unsigned, 4284967424.0 as a float; the upper 9999999.0) does not limit; min and max
    // may come in either order. A range of 0, 0 holds only 0.
    static bool RangeHolds(const TRange<unsigned int>& range, unsigned int id);

    // The dialog holding the line id: the first set, in order, whose range holds the id and whose dialog is
    // loaded; else the first whose extra ids hold it and whose dialog is loaded; else the last matching
    // dialog met (unloaded), or the empty handle. Never starts a load.
    Handle<Dlg> LookupDlgForLanguageID(unsigned int id) const;
    // Resets the dialog's set (appended when there is none) and fills it from the dialog's language
    // database: its first id range and every record id. A dialog that does not load keeps the reset set.
    void UpdateMapForDlg(Handle<Dlg> dlg);
    // The first set whose dialog is the same resource as `dlg`; with `create`, a new set for it when there
    // is none. Valid until mIDSets changes.
    DlgIDSet* IDSetForDlg(Handle<Dlg> dlg, bool create);
    void Clear() { mIDSets.Clear(0); }

    // Extension "llm", the member mIDSets.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DCArray<DlgIDSet> mIDSets;
};
