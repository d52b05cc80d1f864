#pragma once

#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgNodeInstance.h"

// Holds the dialog until the wait node's conditions (time, input, rule) hold; conditions that hold when
// it starts let it finish in that update. Its conditions pause and resume with the dialog.
class DlgNodeInstanceWait : public DlgNodeInstance, private DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
    void Pause() override { PauseAllConditions(); }
    void Resume() override { ResumeAllConditions(); }

    const DlgConditionSetInstance& GetConditions() const { return *this; }
};
