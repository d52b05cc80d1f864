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
