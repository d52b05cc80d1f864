-- A game whose boot script never returns: the main thread stays in it for good. It says so first in the
-- shared game data, where the test reads it.
PlatformGlobalData_Set("Stuck", "state", "spinning")
while true do
end
