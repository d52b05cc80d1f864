-- A game that asks for box after box: one thread opens a text box again as soon as the last one has
-- closed, another asks for a sign-in box every frame. The frames it sees and whether a box is up go to the
-- shared game data, where the test reads them.
gFrames = 0
gBoxes = 0

ThreadStart(function()
    while true do
        gBoxes = gBoxes + 1
        ShowGenericTextBox("again", "A box asked for in a loop")
        WaitForNextFrame()
    end
end)

ThreadStart(function()
    while true do
        gFrames = gFrames + 1
        ShowPasswordBox("", "Another box, every frame")
        if gFrames % 10 == 0 then
            PlatformGlobalData_Set("BoxLoop", "frames", gFrames)
            PlatformGlobalData_Set("BoxLoop", "boxUp", tostring(not IsGenericTextBoxFinished()))
        end
        WaitForNextFrame()
    end
end)
