#pragma once

#include <cstdint>

#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodeKind.h"

// Plays one of its elements per visit: in stored order or shuffled (elements placed first and last keep
// their places), each element as often as its repeat count allows, once through, looping, or repeating
// the final element for ever. Its element set lives and dies with it and is registered under "elements"
// (the table is emptied before the set dies); a copy registers its own copy. Stored: the node base, the
// elements, the two modes, the element criteria (the modes come first in the node itself).
class DlgNodeSequence : public DlgNode {
    DLG_NODE_KIND(DlgNodeSequence);

    enum PlaybackModeT : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeModeT : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    // One element: its chain, how many times it plays per pass and where it stands in the play order.
    class Element : public DlgChild {
        DLG_CHILD_KIND_NAMED(Element, "DlgNodeSequence::Element");

        // eMaxPlusOne bounds the range; it is no setting.
        enum RepeatT : int32_t {
            eIndefinitely = 1,
            eOne = 2,
            eTwo = 3,
            eThree = 4,
            eFour = 5,
            eFive = 6,
            eSix = 7,
            eMaxPlusOne = 8,
        };
        enum PlayPositionT : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };

        int32_t GetClassID() const override { return DlgConstants::eChildSequenceElement; }
        Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                             DlgObjID id) override;
        String GetTypeKeyword() const override { return DlgConstants::strKeywordElement; }

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };

    class DlgChildSetElement : public DlgChildSet {
        DLG_CHILD_SET_KIND_NAMED(DlgChildSetElement, "DlgNodeSequence::DlgChildSetElement");
    };

    static constexpr Symbol msChildKeyElems{"elements"};

    DlgNodeSequence();
    DlgNodeSequence(const DlgNodeSequence& other);
    ~DlgNodeSequence() override;

    int32_t GetClassID() const override { return DlgConstants::eNodeSequence; }
    // Appends the element set; the array's new size.
    int GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const override;
    Ptr<DlgChildSet> GetPrimaryChildSet() override { return &mElements; }

    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    DlgChildSetElement mElements;
    DlgNodeCriteria mElemUseCriteria;
};
DLG_NODE_FACTORY(Sequence);
