#pragma once

#include "dialog/runtime/DlgNodeInstance.h"

// The node kinds that finish within one update and need no nested run. Marker, notes and storyboard count
// the execution (run mode and counted evaluation); the start node also preloads the chain ahead in run
// mode; the exit node asks the run to end (run mode) and waits; the logic node tests its rule and performs
// its actions or else-actions (run mode only). Only the logic node tests visibility and honours stop
// requests in its update.
#define DLG_SIMPLE_NODE_INSTANCE(Name)                                                         \
    class Name : public DlgNodeInstance {                                                      \
    public:                                                                                    \
        Name(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)    \
            : DlgNodeInstance(context, dlg, node) {}                                           \
        void Accept(Ptr<DlgContextVisitor> visitor) override;                                  \
        int Update() override;                                                                 \
        void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }           \
    }

DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceStart);
DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceExit);
DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceLogic);
DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceMarker);
DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceNotes);
DLG_SIMPLE_NODE_INSTANCE(DlgNodeInstanceStoryBoard);

#undef DLG_SIMPLE_NODE_INSTANCE
