
-- ---- The real-event play-through's observer (appended to the demo's story by DemoRealPlayTest.sh) --------
-- Every frame it reports what the story knows and where the story's things are drawn (fractions of the game
-- area) through the shared game data, in one value of "name=value" fields split by ";", where the test reads
-- them. The line on screen goes in a value of its own when it changes. A loaded game runs the story again,
-- and this with it.
-- The hero's footsteps as the story plays them: how many, and the least game time between two of them
-- (the frame's clock, kept by the thread below).
gPlaySteps = { count = 0, least = nil, last = nil, clock = 0 }
local PlayEvent = SoundPlayEventByName
function SoundPlayEventByName(name, ...)
    if name == "/SFX/Footstep" then
        local steps = gPlaySteps
        if steps.last ~= nil and (steps.least == nil or steps.clock - steps.last < steps.least) then
            steps.least = steps.clock - steps.last
        end
        steps.last = steps.clock
        steps.count = steps.count + 1
    end
    return PlayEvent(name, ...)
end

ThreadStart(function()
    local frames, shown = 0, nil
    local function Where(name)
        local agent = AgentFind(name)
        if agent == nil or AgentIsHidden(agent) then return "" end
        local at = AgentGetSelectionScreenPos(agent)
        if at == nil then return "" end
        return string.format("%.4f,%.4f", at.x, at.y)
    end
    -- Where the head of the speaker the close view shows is drawn ("X0,Y0,X1,Y1", fractions of the game
    -- area; "" at rest): the box round its chin and the top of its head, a head's width either way.
    local kHeads = { Keeper = { 1.39, 1.63 }, Hero = { 1.53, 1.79 } }
    local function HeadBox()
        local head = kHeads[gStory.closeUp or ""]
        local agent, camera = AgentFind(gStory.closeUp or ""), AgentFind("cam_" .. gStory.scene)
        if head == nil or agent == nil or camera == nil then return "" end
        local at = AgentGetPos(agent)
        local x0, y0, x1, y1 = 1, 1, 0, 0
        for _, dx in ipairs({ -0.12, 0.12 }) do
            for _, dz in ipairs({ -0.12, 0.12 }) do
                for _, y in ipairs(head) do
                    local p = CameraGetScreenPosFromWorldPos(camera, Vector(at.x + dx, y, at.z + dz))
                    if p == nil then return "" end
                    x0, y0, x1, y1 = math.min(x0, p.x), math.min(y0, p.y), math.max(x1, p.x), math.max(y1, p.y)
                end
            end
        end
        return string.format("%.4f,%.4f,%.4f,%.4f", x0, y0, x1, y1)
    end
    -- Where the floor a step and a half in front of the keeper (towards the camera) is drawn: where the hero
    -- stands between the camera and him.
    local function Front()
        local keeper, camera = AgentFind("Keeper"), AgentFind("cam_" .. gStory.scene)
        if keeper == nil or camera == nil or gStory.scene ~= "room" then return "" end
        local at = AgentGetPos(keeper)
        local p = CameraGetScreenPosFromWorldPos(camera, Vector(at.x + 0.1, 0, at.z + 1.5))
        return p and string.format("%.4f,%.4f", p.x, p.y) or ""
    end
    while true do
        frames = frames + 1
        gPlaySteps.clock = gPlaySteps.clock + GetFrameTime()
        local hero = DemoHeroPos()
        local under = AgentAtCursorPos()
        -- Where the game has the pointer (fractions of the window).
        local cursor = CursorGetPos() or Vector(-1, -1, 0)
        local fields = {
            "frames=" .. frames, "clock=" .. string.format("%.2f", GetTotalTime()), "scene=" .. gStory.scene,
            "busy=" .. tostring(gStory.busy), "dialog=" .. tostring(gStory.dialog), "menu=" .. tostring(gStory.menu),
            "language=" .. gStory.language, "helped=" .. tostring(gStory.helped),
            "inventory=" .. table.concat(gStory.inventory, ","), "lines=" .. #gStory.lines,
            "saved=" .. tostring(gStory.saved or ""), "loaded=" .. tostring(gStory.loaded or false),
            "note=" .. tostring(gStory.noteRead), "ended=" .. tostring(gStory.ended),
            "hero=" .. (hero and string.format("%.3f,%.3f", hero.x, hero.z) or ""),
            "under=" .. (under and AgentGetName(under) or ""),
            "Keeper=" .. Where("Keeper"), "Key=" .. Where("Key"), "Door=" .. Where("Door"), "Hero=" .. Where("Hero"),
            "Stairs=" .. Where("Stairs"), "Note=" .. Where("Note"),
            "hovered=" .. tostring(gStory.hoveredAnswer or ""), "mark=" .. (gStory.mark or ""),
            "queued=" .. (gStory.queued and gStory.queued.name or ""),
            "clicks=" .. tostring(gStory.clicks or 0), "walks=" .. tostring(gStory.walks or 0),
            "dropped=" .. tostring(gStory.dropped or 0), "pending=" .. tostring(gStory.pending or 0),
            "closeUp=" .. tostring(gStory.closeUp or ""), "cursorHidden=" .. tostring(gStory.cursorHidden),
            "ducks=" .. tostring(DemoDucks and DemoDucks() or ""),
            "cursor=" .. string.format("%.4f,%.4f", cursor.x, cursor.y),
            "steps=" .. gPlaySteps.count, "stepGap=" .. (gPlaySteps.least and string.format("%.3f", gPlaySteps.least) or ""),
            "closeShift=" .. tostring(gStory.closeShift or 0), "head=" .. HeadBox(),
            "walking=" .. tostring(AgentFind("Hero") ~= nil and PathAgentIsPathing(AgentFind("Hero")) == true), "Front=" .. Front(), "quitting=" .. tostring(gStory.quitting or false),
            -- The line spoken last (what a caption kept for the menu or a coming quit does not show).
            "said=" .. string.gsub(gStory.lines[#gStory.lines] or "", "[;\n]", " "),
        }
        -- Where each answer on offer is drawn, "X,Y" for each, split by "/".
        local places = {}
        for index = 1, #gStory.choices do
            local x, y = DemoAnswerPlace(index)
            places[#places + 1] = x and string.format("%.4f,%.4f", x, y) or ""
        end
        fields[#fields + 1] = "answers=" .. table.concat(places, "/")
        -- The line goes first: a test that sees a state reads the line of that frame or a later one, never
        -- the line of an earlier frame beside the state of this one.
        local subtitle = string.gsub(string.gsub(gStory.subtitle or "", "\n", " | "), "[\"\\]", "")
        if subtitle ~= shown then
            shown = subtitle
            PlatformGlobalData_Set("Play", "subtitle", subtitle)
        end
        PlatformGlobalData_Set("Play", "state", table.concat(fields, ";"))
        WaitForNextFrame()
    end
end)
