#pragma once

#include <cstdint>

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Chore;
class DialogResource;
class PropertySet;
class Rule;
class StyleGuideRef;

// The resource owns every element; a Ptr to it or to an element counts nothing.
inline void PtrModifyRefCount(DialogResource*, int) {}

// The base of the six element kinds of a legacy dialog resource: 0 line, 1 exchange, 2 item, 3 branch,
// 4 dialog, 5 text. Elements never own each other: the resource keeps each kind in a map by id, a parent
// lists its children by those ids, and a child knows its parent by the parent's unique id (mParentUID).
// The common part of every stored element is the eight members below, then the rule when mFlags bit 0 is
// set, then the style-guide list when mbHasStyleGuides is set. Main thread, except that reading may run on
// a loading thread for a resource nothing else uses yet.
class DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogBase";

    // eShiftDown moves an entry one place towards the end of its list; any other value one place towards
    // the front.
    enum ShiftDir : int { eShiftDown = 0, eShiftUp = 1 };
    // How often each language-resource id is used.
    using LangIDCounts = Map<int, int>;
    // mFlags bit 0: the element has a rule.
    static constexpr uint32_t kHasRuleFlag = 0x1;
    // Set in the flags of every rule an element makes.
    static constexpr int32_t kElementRuleFlag = 0x4;

    // The element's kind; set by the derived constructors, or read.
    int32_t mDialogElemType = -1;
    // The rule, made on demand by GetRule; exists exactly while mFlags bit 0 is set. Owned.
    mutable Rule* mpRule = nullptr;
    // A branch of the same resource whose items decide this element's visibility; empty for none.
    String mDependentVisBranch;
    // Style-guide references; only reading makes the list. Owned.
    DCArray<StyleGuideRef>* mpStyleGuideRefs = nullptr;
    bool mbHasStyleGuides = false;
    // Unique within the resource across all kinds; 0 means none. Never assigned here.
    uint32_t mUID = 0;
    uint32_t mParentUID = 0;
    Ptr<DialogResource> mpResource;
    String mDescriptiveName;
    mutable Flags mFlags;
    uint32_t mTaskID = 0;
    Handle<Chore> mhBackgroundChore;
    // The runtime-state key made from mUID, cached (not stored).
    mutable String mStateName;
    mutable Symbol mStateKey;
    mutable uint32_t mStateKeyUID = 0;
    mutable bool mbStateKeyMade = false;

    explicit DialogBase(Ptr<DialogResource> resource = Ptr<DialogResource>());
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase() = 0;

    // The virtual operations, in this order in every element class.
    virtual Handle<PropertySet> GetDefaultProperties() = 0;
    // Removes the children from the resource; nothing here.
    virtual void RemoveAll() {}
    // Appends the language-resource ids in use (linesOnly: only lines append theirs; recurse: ask the
    // children too, with linesOnly unchanged and recurse true).
    virtual void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) {
        (void)ids, (void)linesOnly, (void)recurse;
    }
    virtual void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) {
        (void)counts, (void)linesOnly, (void)recurse;
    }
    virtual const String& GetEditorName(bool refresh);
    virtual bool IsInstanceVisible() { return false; }
    virtual bool EnsureHasUniqueIDs() { return mUID != 0; }
    // Moves the element one place within the list that holds it: the parent's (GetParent), else the
    // resource's top level. False when nothing moved.
    virtual bool ShiftSelf(ShiftDir dir);
    virtual bool ShiftSubElem(int id, ShiftDir dir) {
        (void)id, (void)dir;
        return true;
    }
    // The element's id in its kind's map of the resource; 0 when the map does not hold it.
    virtual int ToResourceID() = 0;
    // Gives each child its mParentUID; nothing here.
    virtual void SetupChildren() const {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    void Initialize() {}
    // The common part of another element: the resource when this one has none, the kind, the rule (when
    // the other has one), the background chore and the dependent branch. Nothing else; a copy onto itself
    // changes nothing.
    void CopyOtherElem(const DialogBase& other);
    void AcquireNewUniqueID() {}

    // The rule, made when absent: flags | 4, the game-logic set as its logic set, mFlags bit 0 set.
    Rule* GetRule() const;
    void ClearRule();
    // An empty rule gets the empty name, any other "<resource name>:<editor name>". Only with a rule.
    void SetRuleName();

    // The element whose mUID is mParentUID; null when mParentUID is 0 (no parent) or nothing has it.
    Ptr<DialogBase> GetParent() const;
    const String& GetDialogResourceName() const;
    // The decimal text of mUID and its symbol: the key of the element's runtime state (made again when the
    // unique id changed since).
    const String& GetStateName() const;
    const Symbol& GetStateKey() const;
    // The object cache's handle for the resource's name; empty when the cache has none.
    Handle<DialogResource> GetResHandle() const;
    const DCArray<StyleGuideRef>* GetStyleGuideRefs() const { return mpStyleGuideRefs; }

    // The background chore when it is loaded or can be loaded, else (searchParent) the parent's own.
    Handle<Chore> GetBackgroundChore(bool searchParent);
    // True without a dependent branch; otherwise whether the first branch of that name (case ignored) has
    // an interactive item that is visible and not a fallback item.
    bool TestDependentVisBranch() const;

    // The text of a record of the game's legacy language database; "" when there is no database or record.
    static String GetLangDBText(int id, const String& context);
    // Sets a record's text: -1 without a database or for an empty text, 0 for an unknown id, else id.
    static int SetLangDBText(int id, const String& text, const String& context);

    // 74: drops an empty rule, records whether a style-guide list follows (writing), the eight members, then
    // the rule and the list as the flags say. A stored style-guide list fails the read with a stream error:
    // style-guide references cannot be read yet.
    META_DECLARE_OPERATION(SerializeAsync);
    // 75: the members' second phase, then the rule's and the list's.
    META_DECLARE_OPERATION(SerializeMain);
    // Members mDialogElemType (enumeration), mUID, mhBackgroundChore, mbHasStyleGuides,
    // mDependentVisBranch, mDescriptiveName, mFlags, mTaskID; operations 74 and 75; no New (abstract).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    // The default property set of an element class: an empty set in the object cache under `name`, locked
    // against unloading; made once (nothing without an object cache).
    static void CreateDefaultPropsNamed(const char* name);
    static Handle<PropertySet> GetDefaultPropsNamed(const char* name);
};

inline void PtrModifyRefCount(DialogBase*, int) {}
