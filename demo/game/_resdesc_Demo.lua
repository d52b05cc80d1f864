-- The demo game: one set over this folder, enabled at start-up, its files found by name; and one set per
-- language the game speaks, over the folder of that language's lines ("language/english/demo_english.landb",
-- "language/german/demo_german.landb"). The game enables the set of its language and switches the sets when
-- the player changes the language (_boot.lua).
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
    lang.localDir = folder .. "language/" .. language .. "/"
    lang.enableMode = "bootable"
    lang.logicalDestination = "<>"
    lang.priority = 50
    lang.gameDataPriority = 50
    RegisterResourceLocationConfiguration(lang)
end
