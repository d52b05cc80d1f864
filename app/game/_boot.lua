-- The shell's minimal game. Rendering, scenes and sound are not built yet: the boot script notes what it
-- runs on, and the window stays open until it is closed.
gBootProjectName = GetProjectName()
gBootExecutable = GetExecutable()
gBootLanguage = GetUserSystemLanguage()
gBootFrame = GetFrameNumber()
