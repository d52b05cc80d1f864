-- The in-process shell test's game: stays running until the test ends it, and keeps what its input
-- handler receives where the test can read it.
function OnShellTestKey(event)
    keyCode = event.code
    keyType = event.type
    keyAgentName = event.agentName
end

-- Called by name when a save has finished.
function OnShellTestSaved()
    saveFinished = 'yes'
end

-- The game's own save: the finished callback, then a bundle in the user's folder. Returns the bundle's name.
function ShellTestSave()
    marker = 'before load'
    SetSaveFinishedCallback('OnShellTestSaved')
    savedBundle = SaveGame('saves/shelltest')
    return savedBundle
end

-- What the saved bundle holds (Symbols, in the table `savedResources`), then the load of it, carried out
-- on the next frame. Returns how many resources it holds.
function ShellTestListAndLoad()
    savedResources = BundleGetResources(savedBundle)
    LoadGame(savedBundle)
    return #savedResources
end
