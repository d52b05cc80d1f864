-- The shell's minimal game. Rendering and scenes are not built yet: the boot script notes what it runs
-- on, makes the game's first sounds, and the window stays open until it is closed.
gBootProjectName = GetProjectName()
gBootExecutable = GetExecutable()
gBootLanguage = GetUserSystemLanguage()
gBootFrame = GetFrameNumber()

-- The boot sound, a sound file of the folder played as it is, and over its quiet start the click of the
-- demo's sound bank, an event. The bank loads on the audio thread a frame or more after it is asked for,
-- so the click is tried each frame until its name is known; without sound the thread gives up after a
-- while and the game goes on silent.
gBootSound = SoundPlay("boot.wav")
SoundLoadEventBank("Demo.bank")
ThreadStart(function()
    for _ = 1, 300 do
        gBootClick = SoundPlayEventByName("/UI/Click")
        if gBootClick ~= nil then return end
        WaitForNextFrame()
    end
end)
