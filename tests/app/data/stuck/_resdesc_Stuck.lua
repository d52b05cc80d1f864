-- The stuck-script test's game: one set over this folder, enabled at start-up.
local set = CreateResourceLocationConfiguration("Stuck")
set.enableMode = "constant"
set.priority = 100
set.gameDataPriority = 100
RegisterResourceLocationConfiguration(set)
