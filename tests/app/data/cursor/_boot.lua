-- A game that reports, every frame, where the engine's cursor is (as fractions of the window) and how
-- many frames it has seen, through the shared game data, where the cursor test reads them.
gFrames = 0

ThreadStart(function()
    while true do
        gFrames = gFrames + 1
        local position = CursorGetPos()
        if position then
            PlatformGlobalData_Set("Cursor", "pos", string.format("%.5f %.5f", position.x, position.y))
        end
        PlatformGlobalData_Set("Cursor", "frames", gFrames)
        WaitForNextFrame()
    end
end)
