-- The cursor test's game: one set over this folder, enabled at start-up.
local set = CreateResourceLocationConfiguration("Cursor")
set.enableMode = "constant"
set.priority = 100
set.gameDataPriority = 100
RegisterResourceLocationConfiguration(set)
