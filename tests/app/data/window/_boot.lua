-- The window test's game: put in place of the demo's story, it opens the demo's room with the demo's
-- camera and reports, every frame, through the shared game data (where tests/app/ShellWindowTest.sh reads
-- them): the frames seen, the game area's size in pixels, full screen or not, the engine's cursor
-- (fractions of the window), where the keeper's selection centre is seen (fractions of the game area) and,
-- for every left click, its number and the name of the agent under the engine's cursor.
gFrames = 0
gClicks = 0

function room()
    local camera = AgentFind("cam_room")
    if camera ~= nil then
        AgentSetPos(camera, Vector(0, 2.6, 7.2))
        AgentSetRot(camera, Vector(14, 180, 0))
    end
    gRoomOpen = true
end

function WindowTestClick(event)
    gClicks = gClicks + 1
    local agent = AgentAtCursorPos()
    PlatformGlobalData_Set("Window", "click", string.format("%d %s", gClicks, agent ~= nil and AgentGetName(agent) or "-"))
end

local kLeftMouse = 816  -- the left button (0x1080) as the platform mapper hands it on
InputMapperAddEvent("demo.imap", kLeftMouse, 0, "WindowTestClick")
InputMapperActivate("demo.imap")

ThreadStart(function()
    while true do
        gFrames = gFrames + 1
        local area = GetViewportDimensions()
        if area then PlatformGlobalData_Set("Window", "area", string.format("%d %d", area.x, area.y)) end
        PlatformGlobalData_Set("Window", "fullscreen", IsFullScreen() and "1" or "0")
        local cursor = CursorGetPos()
        if cursor then PlatformGlobalData_Set("Window", "cursor", string.format("%.5f %.5f", cursor.x, cursor.y)) end
        local keeper = gRoomOpen and AgentFind("Keeper") or nil
        if keeper ~= nil then
            local at = AgentGetSelectionScreenPos(keeper)
            if at then PlatformGlobalData_Set("Window", "keeper", string.format("%.5f %.5f", at.x, at.y)) end
        end
        PlatformGlobalData_Set("Window", "frames", gFrames)
        WaitForNextFrame()
    end
end)

-- The demo's render path (its shaders are for the post-effect path).
RenderSetCurQualityLevel(1)
SceneOpen("room.scene")
