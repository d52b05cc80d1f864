-- The shell's minimal game: one set over this folder and one over its sound banks, enabled at start-up,
-- their files found by name.
local folder = _currentDirectory
if string.sub(folder, -1) ~= "/" then folder = folder .. "/" end

local set = CreateResourceLocationConfiguration("Game")
set.enableMode = "constant"
set.logicalDestination = "<>"
set.priority = 100
set.gameDataPriority = 100
RegisterResourceLocationConfiguration(set)

local sound = CreateResourceLocationConfiguration("Game Sound")
sound.localDir = folder .. "sound/"
sound.enableMode = "constant"
sound.logicalDestination = "<>"
sound.priority = 90
sound.gameDataPriority = 90
RegisterResourceLocationConfiguration(sound)
