#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaTypeName.h"
#include "resource/HandleBase.h"

class Chore;
class DialogBranch;
class DialogDialog;
class DialogInstance;
class DialogItem;
class MetaClassDescription;
class PropertySet;

// What the runtime objects of a dialog, a branch and an item share while they run: the model element (not
// owned; its resource is locked by the dialog instance), the owning dialog instance by id, the element's
// runtime state, its background chore and its scripts.
//
// Runtime state: a property set stored in the manager's runtime dialog-state set under the state name, the
// decimal unique id of the element when the given name is empty (as every creator gives it), so that every
// instance of one element shares one state; its parent is the element's default set, so an unwritten key
// reads the default. Main thread only.
template <class T>
class DialogBaseInstance {
public:
    // A null element, an empty name, zero and false everywhere (the reflection's construction).
    DialogBaseInstance() = default;
    DialogBaseInstance(Ptr<T> element, const String& name, int dialogInstanceID, int bgPriority);
    DialogBaseInstance(const DialogBaseInstance&) = default;
    DialogBaseInstance& operator=(const DialogBaseInstance&) = default;
    // CleanProps; the background chore is left to the subclass.
    virtual ~DialogBaseInstance();

    virtual void Suspend() {}
    virtual void Reanimate() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // Registers the element's background chore with the dialog instance once per run: false when it ran
    // already, or when the element has no chore that loads (a later call tries again). Without the manager's
    // behaviour flag 4 a chore the dialog instance already plays is not requested again.
    bool RunBackgroundChore();
    // Takes back this instance's request, if it made one (dialog and branch).
    void StopBackgroundChore();
    // The item's first half: gives the chore and the dialog instance (null when gone) and forgets the
    // request; the caller removes the request after its own exit work. False when there was no request or
    // the dialog instance is gone.
    bool StopBackgroundChoreStage1(Handle<Chore>& chore, DialogInstance*& instance);
    // Runs an element script as source text, only for a resource from a shipped location (branch and item).
    void RunScript(const String& script);

    bool PropsExist() const;
    // The runtime state, made on first use (then the element's defaults become its parent).
    PropertySet* GetProps();
    // The runtime state when it exists; null otherwise (nothing is made).
    PropertySet* ExistingProps() const;
    // An empty state goes at once; otherwise keys equal to the defaults go and the manager prunes the key
    // at its next frame if nothing else is left.
    void CleanProps();

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Ptr<T> mpElement;
    String mName;
    // The key of mName in the runtime dialog-state set, made once.
    Symbol mStateKey;
    int32_t mDialogInstanceID = 0;
    bool mbBGChoreRan = false;
    bool mbSuspended = false;
    int32_t mBGChorePriority = 0;
    bool mbBGChoreRegistered = false;
    // Whether this instance may have changed its state (GetProps was asked); CleanProps does nothing
    // otherwise. Instances that only look (the item's) start with it clear.
    bool mbPropsWritten = true;

private:
    Handle<PropertySet> DefaultProps() const;
};

template <>
struct MetaTypeName<DialogBaseInstance<DialogDialog>> {
    static constexpr auto value = MetaName{"DialogBaseInstance<DialogDialog>"};
};
template <>
struct MetaTypeName<DialogBaseInstance<DialogBranch>> {
    static constexpr auto value = MetaName{"DialogBaseInstance<DialogBranch>"};
};
template <>
struct MetaTypeName<DialogBaseInstance<DialogItem>> {
    static constexpr auto value = MetaName{"DialogBaseInstance<DialogItem>"};
};

extern template class DialogBaseInstance<DialogDialog>;
extern template class DialogBaseInstance<DialogBranch>;
extern template class DialogBaseInstance<DialogItem>;
