#pragma once

#include <cstdint>

#include "dialog/DlgNodeKind.h"
#include "gamelogic/Rule.h"
#include "reflection/properties/PropertySet.h"

// The control and annotation node kinds besides the jump: logic, wait, exit, start, marker and storyboard.
// Each stores its node base first, then its own members.

// Carries a game-logic rule that its runtime tests and performs.
class DlgNodeLogic : public DlgNode {
    DLG_NODE_KIND(DlgNodeLogic);

    DlgNodeLogic() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeLogic(const DlgNodeLogic& other) = default;
    ~DlgNodeLogic() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeLogic; }

    Rule mRule;
};
DLG_NODE_FACTORY(Logic);

// Waits until its conditions (its second base, which owns them) hold.
class DlgNodeWait : public DlgNode, public DlgConditionSet {
    DLG_NODE_KIND(DlgNodeWait);

    DlgNodeWait() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeWait(const DlgNodeWait& other) = default;
    ~DlgNodeWait() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeWait; }
};
DLG_NODE_FACTORY(Wait);

// Ends the dialog; nothing but its kind.
class DlgNodeExit : public DlgNode {
    DLG_NODE_KIND(DlgNodeExit);

    DlgNodeExit() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeExit(const DlgNodeExit& other) = default;
    ~DlgNodeExit() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeExit; }
};
DLG_NODE_FACTORY(Exit);

// Where a dialog starts: production report properties and an output index.
class DlgNodeStart : public DlgNode {
    DLG_NODE_KIND(DlgNodeStart);

    DlgNodeStart() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeStart(const DlgNodeStart& other) = default;
    ~DlgNodeStart() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeStart; }
    // "Output Index" (int32) of the production properties, their parents included; kMaxOutputIndex (10000)
    // without production properties, without the key, or when its value is not an int32.
    int GetOutputIndex() const;

    PropertySet mProdReportProps;
};
DLG_NODE_FACTORY(Start);

// An annotation in a chain; nothing but its kind.
class DlgNodeMarker : public DlgNode {
    DLG_NODE_KIND(DlgNodeMarker);

    DlgNodeMarker() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeMarker(const DlgNodeMarker& other) = default;
    ~DlgNodeMarker() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeMarker; }
};
DLG_NODE_FACTORY(Marker);

// A storyboard frame: the name of its image.
class DlgNodeStoryBoard : public DlgNode {
    DLG_NODE_KIND(DlgNodeStoryBoard);

    DlgNodeStoryBoard() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeStoryBoard(const DlgNodeStoryBoard& other) = default;
    ~DlgNodeStoryBoard() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeStoryBoard; }

    Symbol mStoryBoardImage;
};
DLG_NODE_FACTORY(StoryBoard);
