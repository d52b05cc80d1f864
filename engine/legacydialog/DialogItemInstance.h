#pragma once

#include "legacydialog/DialogBaseInstance.h"
#include "legacydialog/DialogItem.h"

class DialogExchange;

// One run of an item: a branch's choice, enter or exit item, or a solo item. Declared here with what the
// dialog instance and the branch instance ask of it; how it plays its exchanges (visibility, playback modes,
// chores, timed text, the item and exchange callbacks) is the item runtime's, built over these members. Until
// then an item that runs finishes at its first update with its own branch link and exit trigger.
class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    static constexpr int kBGPriorityAug = 10;
    static constexpr int kBGPrioritySolo = -998;

    DialogItemInstance() = default;
    DialogItemInstance(Ptr<DialogItem> item, const String& name, int dialogInstanceID, int bgPriority)
        : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, bgPriority) {}
    ~DialogItemInstance() override;

    void Run();
    void PeriodicUpdate();
    // Finished: `branchLink` receives the item's branch link.
    bool IsFinished(String& branchLink);
    void SetGameExecutionComplete(bool complete) { mbGameExecutionComplete = complete; }
    void AdvanceCurrentLine() {}
    MetaClassDescription* GetMetaClassDescription() const override;

    bool mbRunning = false;
    bool mbFinished = false;
    bool mbGameExecutionComplete = false;
};
