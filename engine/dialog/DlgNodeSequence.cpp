#include "dialog/DlgNodeSequence.h"

DLG_NODE_KIND_DEFINE(DlgNodeSequence, Sequence, "Sequence", DlgConstants::eNodeSequence, 0x62)
DLG_CHILD_KIND_DEFINE(DlgNodeSequence::Element, "Element", DlgConstants::eChildSequenceElement,
                      DlgConstants::eNodeSequence)
DLG_CHILD_SET_DEFINE(DlgNodeSequence::DlgChildSetElement, DlgNodeSequence::Element)

DlgNodeSequence::DlgNodeSequence() : DlgNode(DlgConstants::eCCUnspecified) {
    RegisterChildSet(msChildKeyElems, &mElements);
}

DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other),
      mPlaybackMode(other.mPlaybackMode),
      mLifetimeMode(other.mLifetimeMode),
      mElements(other.mElements),
      mElemUseCriteria(other.mElemUseCriteria) {
    RegisterChildSet(msChildKeyElems, &mElements);
}

DlgNodeSequence::~DlgNodeSequence() { UnregisterChildSet(msChildKeyElems); }

int DlgNodeSequence::GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const {
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetElement*>(&mElements)));
    return sets.GetSize();
}

void DlgNodeSequence::Element::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The names list from the last registered to the first: "eOne" .. "eSix", "eIndefinitely", then the
    // bound "eMaxPlusOne" with its range flag.
    MetaDescribe<Element>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<Element>::GetVirtualVTable()},
        META_BASE_CLASS(Element, DlgChild), META_MEMBER(Element, mRepeat, 0x40),
        MetaValue{"eMaxPlusOne", eMaxPlusOne, 0x20}, MetaValue{"eIndefinitely", eIndefinitely}, MetaValue{"eSix", eSix},
        MetaValue{"eFive", eFive}, MetaValue{"eFour", eFour}, MetaValue{"eThree", eThree}, MetaValue{"eTwo", eTwo},
        MetaValue{"eOne", eOne}, META_MEMBER(Element, mPlayPosition, 0x40), MetaValue{"eUnspecified", eUnspecified},
        MetaValue{"eFirst", eFirst}, MetaValue{"eLast", eLast});
}

void DlgNodeSequence::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeSequence>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeSequence>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeSequence, DlgNode), META_MEMBER(DlgNodeSequence, mElements, 0x20),
        META_MEMBER(DlgNodeSequence, mPlaybackMode, 0x40), MetaValue{"eSequential", eSequential},
        MetaValue{"eShuffle", eShuffle}, META_MEMBER(DlgNodeSequence, mLifetimeMode, 0x40),
        MetaValue{"eLooping", eLooping}, MetaValue{"eSingleSequence", eSingleSequence},
        MetaValue{"eSingleSequenceRepeatFinal", eSingleSequenceRepeatFinal},
        META_MEMBER(DlgNodeSequence, mElemUseCriteria, 0x20));
}
