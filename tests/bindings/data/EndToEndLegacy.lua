-- The guard talks through a legacy dialog: a greeting item, then two answers the script is offered. The
-- new-choice callback takes the answer whose first line is the farewell; the script waits on the dialog
-- until it ends, through the legacy dialog functions alone. "stage" tells the test how far it got.

stage = "start"
offered, chosen, items = nil, nil, {}

function OnNewChoice(id)
    offered = DialogGetNumChoices(id)
    for choice = 1, offered do
        if DialogGetChoiceFirstLine(id, choice) == "Farewell." then
            chosen = DialogGetChoiceName(id, choice)
            DialogSelectChoice(id, choice)
        end
    end
end
function OnItemBegin(id)
    items[#items + 1] = DialogGetCurrentID() == id and "current" or "other"
end
DialogUISetNewChoiceCallback("OnNewChoice")
DialogUISetItemBeginCallback("OnItemBegin")

stage = "talking"
DialogRunAndWait("guard_talk", "Talk")
-- The ended instance goes at the manager's next update.
WaitForNextFrame()
talkedWhileRunning = DialogIsRunning()
stage = "talked"
