#pragma once

#include <cstdint>
#include <vector>

#include "dialog/DlgNodeSequence.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceOrganizer.h"

// The runtime instance of a sequence node: each visit picks one element, the current one, and plays its
// chain. Which element is current follows the node's playback and lifetime modes, the elements' play
// positions, repeat counts and visibility. A new instance is made on every visit, so the position lives in
// the run's dialog state under six keys of the node (written after every change, read back in Init). The
// chosen element's chain runs nested (the organizer base); the node is done when it ends.
class DlgNodeInstanceSequence : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // State key slots of the node's key owner (3 is not used).
    enum StateKey : int {
        eKeyCompleteCycles = 1,
        eKeyCurElemIndex = 2,
        eKeyFinished = 4,
        eKeyFinalShuffle = 5,
        eKeyElemData = 6,
        eKeyElemUsesInCycle = 7,
    };

    // The stored form of one element instance: its element id and its uses left (-1 unlimited).
    struct ElemInstanceData {
        static constexpr char kMetaTypeName[] = "DlgNodeInstanceSequence::ElemInstanceData";

        // Members mElemID, miCurNumUsesRemaining.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);

        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    // The runtime instance of one element: its id and the uses it has left in this pass (-1 unlimited).
    class ElemInstance : public DlgChildInstance {
    public:
        // Uses from the element's repeat setting: unlimited for eIndefinitely, one less than the setting for
        // eOne .. eSix, none for anything else (and none when the element is not found).
        ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                     const DlgObjID& childID);
        // The stored id and uses.
        ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                     const ElemInstanceData& data);

        // The element exists, is visible and has a use left.
        bool CanBeUsed();
        DlgNodeSequence::Element* GetElemPtr() const;
        // Takes one use: false when the element is missing or has none left; otherwise true, with
        // `stillUsable` telling whether another use is left.
        bool Use(bool& stillUsable);
        // The uses a new instance of `element` starts with.
        static int32_t InitialUses(const DlgNodeSequence::Element* element);

        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    DlgNodeInstanceSequence(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceSequence() override;

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    // Base Init; not started; the local state cleared; the state keys; the element list (read back or built)
    // moved to a usable element.
    void Init() override;
    int Update() override { return OrganizerKindUpdate(*this); }
    Ptr<DlgNodeInstance> GetSimpleInstance() override { return OrganizerGetSimpleInstance(); }
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& id) override;
    void OnForceStop() override { OrganizerOnForceStop(*this); }
    Ptr<DlgInstance> GetOwnedDlgInstance() override { return OrganizerGetOwnedDlgInstance(); }
    // Resolves in evaluation mode: whether an element would play (its id in `id`).
    bool GetNextChildID(DlgObjID& id) override;
    void ReadState() override;
    void WriteState() override;
    bool StateExists() override;
    void InitPropKeys() override;
    // The base test; never visible once the sequence has finished.
    bool IsVisible(DlgStatePropKeyOwner& owner, const Ptr<DlgContext>& context) override;
    // Rebuilds the element list (uses refilled, reshuffled) and writes the state; "finished" stays.
    virtual void ResetElementData();
    // The first node of the current element's chain (null for none); `outChildID` gets the element's id.
    // Run and counted evaluation consume a use of the element (and move on when it has none left);
    // `visit` shows the element to the visitors, `execute` lets its conditions die off.
    DlgObjID ResolveToNode(DlgContext::Mode mode, DlgObjID& outChildID, bool visit, bool execute,
                           Handle<Dlg>* outDlg) override;

    void InitLocalState();
    void InitElems();
    bool IsCurrentElemUsable();
    // Moves to the next usable element, rebuilding the list at most twice; false when there is none.
    bool AdvanceCurrentElem();
    // Counts one use of the current element; true when a use was counted.
    bool UseCurrentElem(bool execute);
    Ptr<ElemInstance> GetCurrentElemInstance() const;
    void CreateElementInstances();
    // The stored list does not fit the elements' repeat settings (or names a missing element).
    bool UsesLeftMismatched();
    // The stored list holds each element of the node exactly once.
    bool SanityCheck();
    void ClearElementInstances() { mElemInstances.clear(); }
    void Reset() { ResetElementData(); }

    DlgNodeSequence* GetSequence() const { return dynamic_cast<DlgNodeSequence*>(GetNode()); }

    int32_t miCurElemIndex = 0;
    int32_t miNumCompleteCycles = 0;
    bool mbFinished = false;
    int32_t miElemUsesInCycle = 0;
    DlgObjID mFinalShuffleID;
    // The element list in play order.
    std::vector<Ptr<ElemInstance>> mElemInstances;

private:
    // Release, build, reset the cycle's use count, write the state.
    void RebuildElemList();
};
