-- The in-process shell test's input script: gives the game's input map one mapping through the input
-- functions, switches it on, and keeps what its function receives and what the input functions answer
-- while the key is down, where the test can read it.
shellInput = {}

function ShellInputSetUp(mapper)
    -- Made with placeholder values, then edited into place, as a game's options screen would.
    InputMapperAddEvent(mapper, 13, 1, "ShellInputIgnored")
    InputMapperSetInput(mapper, 0, 32)
    InputMapperSetEvent(mapper, 0, 0)
    InputMapperSetCallback(mapper, 0, "ShellInputPressed(event)")
    InputMapperActivate(mapper)
    shellInput.active = InputMapperIsActive(mapper)
end

function ShellInputPressed(event)
    shellInput.code = event.code
    shellInput.type = event.type
    shellInput.controller = event.controller
    shellInput.name = InputGetInputCodeName(event.code)
    shellInput.held = InputPCIsVKeyPressed(event.code)
    shellInput.mappers = table.concat(InputMapperGetActiveMapperNames(), ",")
end
