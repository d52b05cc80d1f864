#pragma once

#include <cstdint>

#include "chore/Chore.h"
#include "dialog/DlgNodeKind.h"

// A node that plays a chore at a priority, optionally looping. Its own members are stored before the node
// base.
class DlgNodeChore : public DlgNode {
    DLG_NODE_KIND(DlgNodeChore);

    DlgNodeChore() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeChore(const DlgNodeChore& other) = default;
    ~DlgNodeChore() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeChore; }

    // SerializeAsync: the default pass, success (1) or failure (0). PreloadDependantResources: preloads
    // the chore's handle record with the float the caller passes; success.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(PreloadDependantResources);
    // Preloads the record behind a chore handle with the float at `userData` (0 without); nothing for an
    // empty handle.
    static void PreloadChoreHandle(const Handle<Chore>& chore, const void* userData);

    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};
DLG_NODE_FACTORY(Chore);
