#pragma once

#include <cstdint>
#include <type_traits>

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "dialog/text/DialogUtils.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "legacydialog/DialogBase.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogText.h"
#include "reflection/MetaForward.h"

class ResourceConcreteLocation;
namespace Meta {
struct CollectTypedInfo;
}

// A dialog of the older format (".dlg") in memory: the single owner of its elements, one map by id per
// kind, one id counter per kind and the top-level lists of dialogs, solo items and texts. Elements refer
// to each other by id only; every walk over all elements takes the kinds in the order dialogs, branches,
// items, exchanges, lines, texts, each in ascending id. Names compare without regard to the case of ASCII
// letters. Failures are results (null, false, -1); nothing is reported. Main thread.
//
// Ids: a new element takes the kind's counter, moved on past every id already taken (wrapping from
// 2147483647 to 1); the counter keeps the id handed out, so the next search starts on it and ids grow
// until the counter wraps.
class DialogResource {
public:
    static constexpr char kMetaTypeName[] = "DialogResource";

    // Tool preference keys ("tool_dialog.prop").
    static constexpr char msItemPBModeDefKey[] = "Default Item Playback Mode";
    static constexpr char msBranchBGChorePersistDefKey[] =
        "Default Branch Background Chore Persist Across Jumps";
    static constexpr char msPostfixSoloKey[] = "Dialog - Postfix Solo Items";
    static constexpr char msPostfixTextKey[] = "Dialog - Postfix Text Items";
    static constexpr char msCutPasteBetweenEditorsWarningKey[] = "Cut/Paste Between Editors Warning On";
    static constexpr char msSuppressPostLocalizationEditsWarningKey[] =
        "Suppress post-localization edit warning";
    static constexpr char kToolPrefsName[] = "tool_dialog.prop";

    // The markers of line texts, the texts of the dialog line utilities.
    static constexpr const char* msActingCommandBegin = DialogUtils::kActingCommandBegin;
    static constexpr const char* msActingCommandEnd = DialogUtils::kActingCommandEnd;
    static constexpr const char* msDirectorCommentBegin = DialogUtils::kDirectorCommentBegin;
    static constexpr const char* msDirectorCommentEnd = DialogUtils::kDirectorCommentEnd;
    static constexpr const char* msHiddenBeginID = DialogUtils::kTagBegin;
    static constexpr const char* msHiddenEndID = DialogUtils::kTagEnd;
    static constexpr char msAssetIDKey[] = "id";

    // The tab-separated export's numbering.
    static constexpr int32_t kSequenceBegin = 10;
    static constexpr int32_t kSequenceIncrement = 10;
    static constexpr int32_t kSequencePad = 6;
    static inline int32_t kSequence = kSequenceBegin;

    Map<int, Ptr<DialogDialog>> mResDialogs;
    Map<int, Ptr<DialogBranch>> mResBranches;
    Map<int, Ptr<DialogItem>> mResItems;
    Map<int, Ptr<DialogExchange>> mResExchanges;
    Map<int, Ptr<DialogLine>> mResLines;
    Map<int, Ptr<DialogText>> mResTexts;
    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    // The name the resource is known by; not stored.
    String mObjectName;
    uint32_t mTaskID = 0;
    int32_t mProjectID = -1;
    String mResourcePath;
    DArray<int> mDialogs;
    DArray<int> mSoloItems;
    DArray<int> mTexts;

    DialogResource() = default;
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource() { CleanUp(); }

    // Deletes every element and empties the maps; counters and lists stay.
    void CleanUp();

    template <class T>
    Map<int, Ptr<T>>& GetResMap();
    template <class T>
    int& GetIDCounter();
    template <class T>
    DArray<int>& GetTopLevelIDs();

    // A new element under the next free id of its kind (stored in *out when given); no list takes the id.
    template <class T>
    int AddRes(Ptr<T>* out);
    template <class T>
    int AddRes(Ptr<T>* out, const String& name);

    Ptr<DialogDialog> AddDialog();
    Ptr<DialogItem> AddSoloItem();
    Ptr<DialogText> AddText();

    // By position in the top-level list; null outside it.
    Ptr<DialogDialog> GetDialogAt(int index);
    Ptr<DialogItem> GetSoloItemAt(int index);
    Ptr<DialogText> GetTextAt(int index);
    // The first top-level element in list order with that name.
    Ptr<DialogDialog> GetDialog(const String& name);
    Ptr<DialogText> GetText(const String& name);
    // With visibleOnly, a name match whose item is not visible is passed over.
    Ptr<DialogItem> GetSoloItem(const String& name, bool visibleOnly);
    Ptr<DialogBase> GetDialogBaseByUniqueID(unsigned uid);
    Ptr<DialogItem> FindItemForTask(unsigned task);
    Ptr<DialogDialog> FindDialogForTask(unsigned task);

    // Removes the element with that id and, through its RemoveAll, its children; nothing for an absent id.
    template <class T>
    void RemoveBasic(int id);
    void RemoveResDialog(int id);
    void RemoveResBranch(int id) { RemoveBasic<DialogBranch>(id); }
    void RemoveResItem(int id);
    void RemoveResExchange(int id) { RemoveBasic<DialogExchange>(id); }
    void RemoveResLine(int id) { RemoveBasic<DialogLine>(id); }
    void RemoveResText(int id);
    void RemoveDialog(const String& name);
    void RemoveSoloItem(const String& name);
    void RemoveText(const String& name);
    void RemoveDialog(unsigned uid);
    // The first item of all items with that unique id (callers pass a solo item's).
    void RemoveSoloItem(unsigned uid);

    // A deep copy of source (which may belong to another resource) under the next free id; no list takes
    // the id. -1 for a null source.
    template <class T>
    int CloneRes(Ptr<T> source, Ptr<T>* out);
    int CloneResDialog(Ptr<DialogDialog> source, Ptr<DialogDialog>* out) { return CloneRes(source, out); }
    int CloneResBranch(Ptr<DialogBranch> source, Ptr<DialogBranch>* out) { return CloneRes(source, out); }
    int CloneResItem(Ptr<DialogItem> source, Ptr<DialogItem>* out) { return CloneRes(source, out); }
    int CloneResExchange(Ptr<DialogExchange> source, Ptr<DialogExchange>* out) {
        return CloneRes(source, out);
    }
    int CloneResLine(Ptr<DialogLine> source, Ptr<DialogLine>* out) { return CloneRes(source, out); }
    int CloneResText(Ptr<DialogText> source, Ptr<DialogText>* out) { return CloneRes(source, out); }
    // A copy added to the top level, named after the source and made unique ("Intro" gives "Intro1",
    // "Intro2"...); items and texts keep the source's name when the preference "Dialog - Postfix Solo
    // Items" / "Dialog - Postfix Text Items" is false.
    Ptr<DialogDialog> CopyAndAddDialog(Ptr<DialogDialog> source);
    Ptr<DialogItem> CopyAndAddSoloItem(Ptr<DialogItem> source);
    Ptr<DialogText> CopyAndAddText(Ptr<DialogText> source);

    // One place within the top-level list; false when nothing moved.
    bool ShiftDialog(Ptr<DialogDialog> dialog, DialogBase::ShiftDir dir);
    bool ShiftSoloItem(Ptr<DialogItem> item, DialogBase::ShiftDir dir) { return Shift(item, dir); }
    bool ShiftText(Ptr<DialogText> text, DialogBase::ShiftDir dir) { return Shift(text, dir); }
    template <class T>
    bool Shift(Ptr<T> element, DialogBase::ShiftDir dir);
    // The top-level dialog, else item, else text with that unique id.
    bool ShiftByUniqueId(int uid, DialogBase::ShiftDir dir);

    // The next chore id (2 first; wraps from 2147483647 to 1).
    int NextChoreID();
    bool SanityCheck() { return true; }
    bool InCorrectProject() { return true; }
    bool MigrateResourcesFrom(DCArray<String>&) { return true; }
    void UpdateAllUniqueIDs() {}

    // Writes or completes "tool_dialog.prop" in that location with the six tool keys.
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);
    // The element classes' default property sets.
    static void Initialize();

    // The second phase of a load, on the main thread: the clean-up, then the children of every listed dialog
    // and solo item learn their parents, then every rule is named.
    void FinishLoad();
    // Removes every element that neither its parent kind nor a top-level list lists, top down (dialogs,
    // branches, items, exchanges, lines, texts), each kind in ascending id, with one console report per
    // removal (also appended to *reports when given). A removed element takes its subtree with it.
    void RemoveUnusedElems(DCArray<String>* reports);
    // How many elements show the language id as their own text (children are not asked for theirs).
    int CountOccurrencesOfID(int langID);

    // The language ids the elements name, each once, in order of discovery, appended to ids (those already
    // there are not added again); linesOnly: only lines report theirs.
    void FindLangDBIDs(DArray<int>& ids, bool linesOnly);
    // The same over every ".dlg" the resource finder names (ascending), each loaded through its handle.
    static void FindAllLangDBIDs(DArray<int>& ids, bool linesOnly);
    // Adds one per element whose own text names a record of the game database.
    void CountLangDBIDs(DialogBase::LangIDCounts& counts);
    static void CountAllLangDBIDs(DialogBase::LangIDCounts& counts);
    // Per file name of every ".dlg": exactly its current ids (an entry is emptied before it is filled).
    static void CatalogAllLangDBIDs(Map<String, DArray<int>>& catalogue, bool linesOnly);
    // Marks every record the elements name as shared; false without a game language database.
    bool ShareAllLanguageResources();
    // Detaches every proxy inside the elements from its record, keeping the record's contents.
    void DuplicateAllLanguageResources();
    // Every proxy holding fromID holds toID afterwards; nothing is changed the other way.
    void SwapDBIDs(int fromID, int toID);
    // The wanted objects of the resource and of every element, kinds in order, ids ascending.
    void CollectAllTyped(Meta::CollectTypedInfo& info);
    // The rows of every line of the listed dialogs (per branch: enter items, items, exit items) and then of
    // the solo items; kSequence restarts at 10 and a row that comes out empty takes no number.
    void GenerateTabbedContents(DCArray<String>& rows, Ptr<DialogUtils::TabbedOptions> options);
    // The rows of one item's lines, numbered on from kSequence.
    void GenerateTabbedItem(DCArray<String>& rows, Ptr<DialogItem> item,
                            Ptr<DialogUtils::TabbedOptions> options);

    // 74: the 13 stored members, six element counts (dialogs, branches, items, exchanges, lines, texts),
    // then per kind its ids in ascending order and one body per id. Reading refuses (result 0, nothing
    // kept) a block whose ids cannot fit in the bytes left, an id below 1 or stored twice, and a body that
    // fails; a negative count reads as 0; stored counters below 1 read as 1. Writing empties the rule of
    // every line that has one.
    META_DECLARE_OPERATION(SerializeAsync);
    // 75: the elements' second phase, then FinishLoad (reading only).
    META_DECLARE_OPERATION(SerializeMain);
    // 22: takes the name (a String) and names the rules after it again.
    META_DECLARE_OPERATION(SetObjectName);
    // 16: nothing.
    META_DECLARE_OPERATION(OpenEditor);
    // Extension "dlg"; members miNextDialogID ... miNextChoreID, mDialogs, mSoloItems, mTexts, mProjectID,
    // mResourcePath, mTaskID; operations 16, 74, 75, 22.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    template <class T>
    void FindLangDBIDs(DArray<int>& ids, bool linesOnly, bool recurse);
    template <class T>
    void DuplicateLanguageResources();
    template <class T>
    void SwapDBIDs(int fromID, int toID);
    template <class T>
    int CountOccurrencesOfIDIn(int langID);
    // The console report of removing the unused element of that kind and id.
    String UnusedReport(int kind, int id);
    template <class T>
    int NextFreeID();
    template <class T>
    Ptr<T> Find(int id);
    template <class T>
    int IDOf(const T* element);
    template <class T>
    Ptr<T> TopLevelAt(int index);
    template <class T>
    Ptr<T> TopLevelNamed(const String& name);
    template <class T>
    DCArray<Ptr<T>> TopLevelElements();
    template <class T>
    Ptr<T> CopyAndAdd(Ptr<T> source, const char* postfixKey);
};

// ---- Templates

template <class T>
Map<int, Ptr<T>>& DialogResource::GetResMap() {
    if constexpr (std::is_same_v<T, DialogDialog>)
        return mResDialogs;
    else if constexpr (std::is_same_v<T, DialogBranch>)
        return mResBranches;
    else if constexpr (std::is_same_v<T, DialogItem>)
        return mResItems;
    else if constexpr (std::is_same_v<T, DialogExchange>)
        return mResExchanges;
    else if constexpr (std::is_same_v<T, DialogLine>)
        return mResLines;
    else {
        static_assert(std::is_same_v<T, DialogText>, "not an element class");
        return mResTexts;
    }
}

template <class T>
int& DialogResource::GetIDCounter() {
    if constexpr (std::is_same_v<T, DialogDialog>)
        return miNextDialogID;
    else if constexpr (std::is_same_v<T, DialogBranch>)
        return miNextBranchID;
    else if constexpr (std::is_same_v<T, DialogItem>)
        return miNextItemID;
    else if constexpr (std::is_same_v<T, DialogExchange>)
        return miNextExchangeID;
    else if constexpr (std::is_same_v<T, DialogLine>)
        return miNextLineID;
    else {
        static_assert(std::is_same_v<T, DialogText>, "not an element class");
        return miNextTextID;
    }
}

template <class T>
DArray<int>& DialogResource::GetTopLevelIDs() {
    if constexpr (std::is_same_v<T, DialogDialog>)
        return mDialogs;
    else if constexpr (std::is_same_v<T, DialogItem>)
        return mSoloItems;
    else {
        static_assert(std::is_same_v<T, DialogText>, "only dialogs, items and texts stand at the top level");
        return mTexts;
    }
}

template <class T>
int DialogResource::NextFreeID() {
    int& counter = GetIDCounter<T>();
    // Ids are positive: a counter stored at 0 or below starts the search at 1.
    if (counter <= 0) counter = 1;
    const auto& map = GetResMap<T>();
    while (map.find(counter) != map.end()) counter = counter == 2147483647 ? 1 : counter + 1;
    return counter;
}

template <class T>
int DialogResource::AddRes(Ptr<T>* out) {
    const int id = NextFreeID<T>();
    T* element = new T(Ptr<DialogResource>(this));
    element->AcquireNewUniqueID();
    GetResMap<T>()[id] = Ptr<T>(element);
    if (out != nullptr) *out = Ptr<T>(element);
    return id;
}

template <class T>
int DialogResource::AddRes(Ptr<T>* out, const String& name) {
    const int id = NextFreeID<T>();
    T* element = new T(Ptr<DialogResource>(this), name);
    element->AcquireNewUniqueID();
    GetResMap<T>()[id] = Ptr<T>(element);
    if (out != nullptr) *out = Ptr<T>(element);
    return id;
}

template <class T>
Ptr<T> DialogResource::Find(int id) {
    auto& map = GetResMap<T>();
    auto at = map.find(id);
    return at != map.end() ? at->second : Ptr<T>();
}

template <class T>
int DialogResource::IDOf(const T* element) {
    if (element == nullptr) return 0;
    for (const auto& [id, held] : GetResMap<T>())
        if (held.get() == element) return id;
    return 0;
}

template <class T>
void DialogResource::RemoveBasic(int id) {
    auto& map = GetResMap<T>();
    auto at = map.find(id);
    if (at == map.end()) return;
    T* element = at->second.get();
    map.erase(at);
    if (element == nullptr) return;
    element->RemoveAll();
    delete element;
}

template <class T>
int DialogResource::CloneRes(Ptr<T> source, Ptr<T>* out) {
    if (!source) return -1;
    const int id = NextFreeID<T>();
    T* copy = new T(Ptr<DialogResource>(this));
    GetResMap<T>()[id] = Ptr<T>(copy);
    *copy = *source;
    (void)copy->EnsureHasUniqueIDs();
    if (out != nullptr) *out = Ptr<T>(copy);
    return id;
}

template <class T>
bool DialogResource::Shift(Ptr<T> element, DialogBase::ShiftDir dir) {
    const int id = IDOf<T>(element.get());
    if (id == 0) return false;
    DArray<int>& list = GetTopLevelIDs<T>();
    int i = 0;
    while (i < list.GetSize() && list[i] != id) ++i;
    if (i >= list.GetSize()) return false;
    const int j = dir == DialogBase::eShiftDown ? i + 1 : i - 1;
    if (j < 0 || j >= list.GetSize()) return false;
    list[i] = list[j];
    list[j] = id;
    return true;
}

// Replaces the first occurrence of pattern in text (bytes, case counts) by replacement, in place; an empty
// pattern inserts the replacement at the front. Answers a copy of the result.
String ReplaceOccurrence(String& text, const String& pattern, const String& replacement);
