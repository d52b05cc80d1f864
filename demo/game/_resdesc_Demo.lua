-- The demo game: one set over this folder, enabled at start-up, its files found by name; and one set per
-- language the game speaks, so that the game language can be switched to it (the databases of both
-- languages lie in this folder, "demo_english.landb" and "demo_german.landb").
local folder = _currentDirectory
if string.sub(folder, -1) ~= "/" then folder = folder .. "/" end

local set = CreateResourceLocationConfiguration("Demo")
set.enableMode = "constant"
set.logicalDestination = "<>"
set.priority = 100
set.gameDataPriority = 100
RegisterResourceLocationConfiguration(set)

for _, language in ipairs({"english", "german"}) do
    local lang = CreateResourceLocationConfiguration(language)
    lang.localDir = folder .. "language/"
    lang.enableMode = "bootable"
    lang.logicalDestination = "<>"
    lang.priority = 50
    lang.gameDataPriority = 50
    RegisterResourceLocationConfiguration(lang)
end
