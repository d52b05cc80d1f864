#pragma once

#include "dialog/runtime/DlgNodeInstance.h"
#include "foundation/memory/WeakPtr.h"

class ScriptThread;

// Runs a script node's text as a script thread whose environment resolves `self` to the run's script
// table and everything else to the ordinary globals (reads and writes). A blocking node waits until the
// thread is gone or killed; a node that executes on retire queues its text on the run instead (it runs
// when the dialog instance ends). Text of a dialog that may not run script text (not from the shipped
// game data) is treated as empty.
class DlgNodeInstanceScript : public DlgNodeInstance {
public:
    DlgNodeInstanceScript(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }

    // Null until started, and again once the thread is destroyed.
    WeakPtr<ScriptThread> mpScriptThread;

    // Runs a script node's text queued for the end of the dialog's run in a script thread, as
    // ScriptManager::Execute runs text; a compiled chunk only while compiled chunks are allowed (else it
    // is refused with one line naming the dialog).
    static void RunRetiredText(const Handle<Dlg>& dlg, const String& text);

private:
    void RunText(const String& text);
};

// Starts the node's idle chore in the node's idle slot of the dialog's idle group (the node's group, or
// the run's own "DlgContext<id>" group) and goes on at once.
class DlgNodeInstanceIdle : public DlgNodeInstance {
public:
    DlgNodeInstanceIdle(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
};

// Only counts its execution (run mode and counted evaluation); it always shows itself to the visitors and
// honours no stop request.
class DlgNodeInstanceText : public DlgNodeInstance {
public:
    DlgNodeInstanceText(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
};
