-- The shell's minimal game. The boot script notes what it runs on, opens the demo scene (one camera agent,
-- written by the build with `vhpack scene`), whose frame the engine draws, cleared to the game's
-- "Background Color" (its own preferences, project.prop), and makes the game's first sounds; the window
-- stays open until it is closed.
gBootProjectName = GetProjectName()
gBootExecutable = GetExecutable()
gBootLanguage = GetUserSystemLanguage()
gBootFrame = GetFrameNumber()

-- Opened by the next scene update, which then calls Demo(); its camera agent makes itself the view camera.
function Demo()
    gDemoOpened = true
end
-- The post-effect path (render quality below 7): the scene's sun throws the cube's shadow only there.
RenderSetCurQualityLevel(1)
SceneOpen("Demo.scene")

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
