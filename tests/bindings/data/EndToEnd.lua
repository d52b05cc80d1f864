-- The room opens, its entry function makes a guard with a hat, who walks across the room, turns to face
-- the door, walks over the walk boxes to a mark, waves, calls out a line whose subtitle the script reads,
-- talks through a dialog whose choice the script takes when it is offered, and leaves the scene, through
-- the scene, agent, path, chore, subtitle and dialog functions alone. The test runs it
-- as a script thread, frame by frame, and checks the scene as it goes: "stage" tells it what the script has
-- done so far.

stage = "start"
destroyedName = nil
guard, hat = nil, nil

-- The scene's entry function: the scene update calls it once "Room" is open.
function Room()
    guard = AgentCreate("Guard", "guard.prop", Vector(0, 0, 0))
    hat = AgentCreate("Hat", "hat.prop", Vector(0, 5, 0))
    AgentAttach(hat, guard)
    AgentSetPos(hat, Vector(0, 2, 0))
    AgentAddOnDestroyCallback(guard, function(agent) destroyedName = AgentGetName(agent) end)
    stage = "created"
end

SceneOpen("Room")
while stage ~= "created" do
    WaitForNextFrame()
end
WaitForNextFrame()

-- Four steps of one unit along the guard's forward vector, one per frame.
for step = 1, 4 do
    local pos = AgentGetPos(guard)
    local forward = AgentGetForwardVec(guard)
    AgentSetPos(guard, pos + forward)
    WaitForNextFrame()
end
stage = "walked"
WaitForNextFrame()

-- Turn towards the door at 90 degrees a second until facing it.
local door = Vector(4, 0, 10)
while not AgentTurnTowards(guard, 90, door) do
    WaitForNextFrame()
end
stage = "turned"
WaitForNextFrame()

-- Walk over the room's walk boxes to the mark by the door, waiting until there.
AgentEnableMover(guard, true)
PathAgentToAndWait(guard, Vector(3, 0, 6))
stage = "at mark"
WaitForNextFrame()

-- The guard waves (a half-second chore); the script goes on when the chore has ended.
stage = "waving"
ChorePlayAndWait("guard_wave", 50)
stage = "waved"
WaitForNextFrame()

-- The guard calls out (a chore that speaks a line); while the line plays, the subtitle's create callback
-- reads what is shown.
shown = {}
function OnSubtitleShown(id)
    shown.text = SubtitleGetText(id)
    shown.line = SubtitleGetLangResID(id)
end
SubtitleSetCreateCallback("OnSubtitleShown")
stage = "speaking"
ChorePlayAndWait("guard_halt")
spokeAsShown = shown.text == "Halt!" and shown.line == "1234"
stage = "spoke"
WaitForNextFrame()

-- The guard talks: a greeting, a choice between two answers, and the answer taken. The choices callback
-- takes the farewell as soon as the choices are offered; the script waits for the dialog's end.
offered = nil
function OnChoicesAvailable(run)
    local choices = DlgGetChoices(run)
    offered = #choices
    for _, choice in ipairs(choices) do
        if choice["First Line"] == "Farewell." then
            DlgSelectChoice(run, choice["Choice ID"])
        end
    end
end
DlgAddCallbackChoicesAvailable("OnChoicesAvailable")
stage = "talking"
DlgRunAndWait("guard_talk", "start")
stage = "talked"
WaitForNextFrame()

AgentDestroy(guard)
WaitForNextFrame()
stage = "destroyed"
