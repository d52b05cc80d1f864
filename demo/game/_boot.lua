-- The demo game's story. Two scenes: the room (the hero enters, the keeper greets her; a table, a chair, a
-- key and a door) and the hall behind the door. The player clicks the floor to walk, the keeper to talk,
-- the key to take it and the door to leave; Escape opens the menu (save, load, language, quit). Every
-- line shows as a subtitle and plays its voice; the music ducks under the voices. The keeper's conversation
-- is the dialog "keeper.dlog": the story starts its runs, offers the answers the dialog hands it and passes
-- on the one the player takes; the dialog plays the exchanges and keeps the rule.
--
-- What the story knows lives in `gStory` (scene, inventory, the keeper's rule, language, the last lines)
-- and, for saves, in the game-logic property set, from which a loaded game is put back.

gStory = {
    scene = "",          -- "room" or "hall"
    inventory = {},      -- item names in the order they were taken
    helped = false,      -- the rule: the hero offered to help light the lamp (the dialog's "Demo Helped")
    language = "english",
    subtitle = "",       -- the line on screen ("" when none)
    lines = {},          -- every line shown, in order, as "SPEAKER: text"
    asked = {},          -- the keeper's questions already asked, as their line names
    menu = false,        -- the Escape menu is open
    dialog = false,      -- the keeper's choices are offered
    choices = {},        -- the answers offered: { id = the run's choice id, text = shown, ask = its line name }
    run = nil,           -- the dialog run offering them
    busy = false,        -- a line or a chore is playing
    door = "closed",     -- the room's door: "closed", "opening" (its chore plays) or "open"
    noteRead = false,    -- the hero has read the keeper's note in the hall
    ended = false,       -- the hero has reached the stairs: the story's end
    greeted = false,
    ducked = 0,          -- lines spoken under the "Dialog" snapshot
    saved = nil,         -- the name of the last save
}

-- ---- Lines --------------------------------------------------------------------------------------------
-- The ids of the lines in both databases (demo_LANGUAGE.landb).
local kLines = {
    keeper_greet = 2101249, hero_ask_who = 2101250, keeper_answer_who = 2101251,
    hero_ask_door = 2101252, keeper_answer_door = 2101253, hero_offer_help = 2101254,
    keeper_answer_help = 2101255, hero_take_key = 2101256, hero_door_locked = 2101257,
    hero_door_open = 2101258, keeper_end_helped = 2101259, keeper_end_alone = 2101260,
    keeper_hall_helped = 2101261, hero_read_note = 2101262, hero_end_helped = 2101263, hero_end_alone = 2101264,
}
local kSpeakers = { keeper = "Orrin", hero = "Tamsin" }
-- The hero's three questions to the keeper, the first lines of the dialog's answers (which play them with
-- his replies): an offered answer is known by its text.
-- The offer of help's exchange leads to the dialog's logic node that sets the rule ("helps").
local kChoices = { { ask = "hero_ask_who" }, { ask = "hero_ask_door" }, { ask = "hero_offer_help", helps = true } }

function DemoLineText(name)
    return LangGetTextFromID(tostring(kLines[name])) or ""
end

-- The names of the scene's caption and hover label, built once per scene (the per-frame threads look the
-- agents up every pass and build no strings).
local gLabelsScene, gCaptionName, gHoverName, gMarkName = nil, nil, nil, nil
local function LabelNames()
    if gStory.scene ~= gLabelsScene then
        gLabelsScene = gStory.scene
        gCaptionName, gHoverName = "caption_" .. gStory.scene, "hover_" .. gStory.scene
        gMarkName = "mark_" .. gStory.scene
    end
end

local function Caption()
    LabelNames()
    return AgentFind(gCaptionName)
end

-- ---- The caption's layout -----------------------------------------------------------------------------
-- Every text the story shows (a line, the keeper's choices, the menu) is the scene's caption: its lines
-- centred, wrapped to the game area's width less a margin on either side, and rising from a margin above
-- the bottom edge, so no line is cut at any window size or in either language. The caption is drawn in an
-- overlay kCaptionOverlayHeight units high ("Text Reference Screen Size"), as wide as the game area's
-- aspect makes it; the margin is a share of that height, the same on every side.
local kCaptionOverlayHeight = 600
local kCaptionMargin = 0.05
local kCaptionBottom = 3  -- "Text Alignment Vertical": the lines stand on the anchor
local kCaptionShadow = 2  -- the drop shadow's offset, in layout units
local gCaptionAspect = nil
local gCaptionWatched = false

-- The wrap width for the game area's present aspect (set again only when the aspect changed).
local function FitCaption(caption)
    local aspect = RenderGetAspectRatio()
    if aspect == gCaptionAspect then return end
    gCaptionAspect = aspect
    local scale = AgentGetProperty(caption, "Text Scale") or 1
    if scale <= 0 then scale = 1 end
    -- In layout units: the overlay's width less both margins, at the caption's scale ("Text Width" is
    -- hundreds of them); never 0, which would mean no wrapping at all.
    local width = (aspect - 2 * kCaptionMargin) * kCaptionOverlayHeight / scale
    AgentSetProperty(caption, "Text Width", math.max(width, 1) / 100)
end

-- The caption of a scene just opened: anchored through the scene's camera (AnchorCaption, below), standing
-- on its anchor, with its shadow and backing.
local AnchorCaption
local function PlaceCaption(caption, camera)
    AnchorCaption(caption, camera)
    AgentSetProperty(caption, "Text Alignment Vertical", kCaptionBottom)
    -- A dark drop shadow under every caption, so that white text reads over the pale floor, and a dark
    -- backing for the answers (shown with them).
    AgentSetProperty(caption, "Text Shadow Color", Color(0, 0, 0, 1))
    AgentSetProperty(caption, "Text Shadow Height", kCaptionShadow)
    AgentSetProperty(caption, "Text Background Color", Color(0.04, 0.04, 0.07, 0.72))
    AgentSetProperty(caption, "Text Background", false)
    gCaptionAspect = nil
    FitCaption(caption)
end

-- ---- The close view while a character speaks ---------------------------------------------------------
-- From the scene's camera the faces are small (the keeper's about 15 pixels high in an 819 x 460 window, his
-- mouth opening two or three): while a character speaks a line the camera turns to the speaker and narrows
-- its view, so that the face is about two and a half times as large, and goes back when the line is over.
-- It stays where it stands unless the other character stands between it and the speaker's face (the hero
-- at the front of the room, or just come into the hall): then it moves sideways along the front of the
-- scene, as little as clears the sight line of her, and comes back with the view. `gStory.view` counts the
-- changes (the labels placed through the camera are placed again); `gStory.closeUp` names the agent the close
-- view shows ("" at rest), `gStory.closeShift` how far it moved (metres across, 0 at rest).
local kCloseFOV = 24
-- Where the view is aimed on each speaker: between the chest and the eyes.
local kFaceHeights = { Keeper = 1.35, Hero = 1.5 }
-- Each character's figure: its half width, the height of its waist and of the top of its head. Another
-- character covers the speaker where it stands in a sight line from the camera to the speaker's head or
-- chest (from the top of the head down to the waist, across the figure's width); a character is as wide as
-- kBodyRadius round the point of its feet, and as high as its head, with room to spare (kAbove).
local kFigures = {
    Keeper = { half = 0.22, waist = 1.0, top = 1.63 },
    Hero = { half = 0.2, waist = 1.05, top = 1.79 },
}
local kBodyRadius, kAbove = 0.4, 0.06
-- The sight lines clear another character by this much at least, moving the camera across by steps of
-- kShiftStep, at most kShiftMost either way; they pass the open front of the scene (its walls' half width,
-- kScenes) this far inside the side walls.
local kClearBy, kShiftStep, kShiftMost, kFrontInside = 0.1, 0.25, 4, 0.3
gStory.view = 0
gStory.closeUp = ""
gStory.closeShift = 0
local gRestView = nil  -- the scene camera's rest: { camera, pos, pitch, yaw, fov, halfWidth, front }

-- Where the caption's anchor stands: at the bottom margin, in the middle, on the line of sight of the
-- camera (any depth in front of it draws the same on the overlay).
function AnchorCaption(caption, camera)
    if camera ~= nil then
        AgentSetPos(caption, CameraGetWorldPosFromLogicalScreenPos(camera, Vector(0.5, 1 - kCaptionMargin), 3))
    end
end

local function SetView(camera, pos, pitch, yaw, fov)
    AgentSetPos(camera, pos)
    AgentSetRot(camera, Vector(pitch, yaw, 0))
    CameraSetFOV(camera, fov)
    gStory.view = gStory.view + 1
    local caption = Caption()
    if caption ~= nil then AnchorCaption(caption, camera) end
end

-- The turn of the narrowed camera at `pos` that puts `target` in the middle of the picture: found from where
-- the target is drawn at two turns a degree apart, on each axis (whatever the axes' signs), twice over.
local function AimAt(camera, pos, target, pitch, yaw, fov)
    local function At(p, y)
        SetView(camera, pos, p, y, fov)
        return CameraGetScreenPosFromWorldPos(camera, target)
    end
    for _ = 1, 2 do
        local here, right, down = At(pitch, yaw), At(pitch, yaw + 1), At(pitch + 1, yaw)
        if here == nil or right == nil or down == nil then return pitch, yaw end
        if math.abs(right.x - here.x) > 1e-4 then yaw = yaw + (0.5 - here.x) / (right.x - here.x) end
        if math.abs(down.y - here.y) > 1e-4 then pitch = pitch + (0.5 - here.y) / (down.y - here.y) end
    end
    return pitch, yaw
end

-- How far the sight line from `from` to `to` passes the character standing at `at` (of the height `top`), on
-- the floor, less its radius, where the line is lower than the character's top and between the two (nil: it
-- passes above, before or beyond it). Negative: the character stands in the line.
local function Clearance(from, to, at, top)
    local dx, dz = to.x - from.x, to.z - from.z
    local length = dx * dx + dz * dz
    if length < 1e-6 then return nil end
    local t = ((at.x - from.x) * dx + (at.z - from.z) * dz) / length
    if t <= 0 or t >= 1 or from.y + (to.y - from.y) * t >= top then return nil end
    local px, pz = from.x + dx * t - at.x, from.z + dz * t - at.z
    return math.sqrt(px * px + pz * pz) - kBodyRadius
end

-- The camera's place for the close view of `agentName` standing at `at`: the rest, or the place across the
-- front nearest to it from which no other character covers the speaker's head or chest (the clearest one
-- tried when none is clear). Answers the place and how far across it is.
local function ClosePlace(rest, agentName, at)
    local others = {}
    for name, figure in pairs(kFigures) do
        local other = name ~= agentName and AgentFind(name) or nil
        if other ~= nil and not AgentIsHidden(other) then
            others[#others + 1] = { at = AgentGetPos(other), top = figure.top + kAbove }
        end
    end
    local figure = kFigures[agentName] or kFigures.Keeper
    local best, bestClear = 0, nil
    for step = 0, 2 * math.floor(kShiftMost / kShiftStep) do
        -- 0, then a step to the right, to the left, two steps to the right, ...
        local shift = math.floor((step + 1) / 2) * kShiftStep * (step % 2 == 1 and 1 or -1) + 0
        local from = Vector(rest.pos.x + shift, rest.pos.y, rest.pos.z)
        -- The figure's edges across the sight line (on the floor, at right angles to it).
        local dx, dz = at.x - from.x, at.z - from.z
        local length = math.sqrt(dx * dx + dz * dz)
        local ax, az = 0, 0
        if length > 1e-6 then ax, az = -dz / length * figure.half, dx / length * figure.half end
        -- The sight lines pass the scene's open front inside its side walls.
        local inside = true
        if rest.front ~= nil and math.abs(at.z - from.z) > 1e-3 then
            local t = (rest.front - from.z) / (at.z - from.z)
            inside = t < 0 or t > 1 or math.abs(from.x + dx * t) + figure.half <= rest.halfWidth - kFrontInside
        end
        if inside then
            local clear = math.huge
            for _, side in ipairs({ -1, 0, 1 }) do
                for _, height in ipairs({ figure.waist, figure.top }) do
                    local to = Vector(at.x + ax * side, height, at.z + az * side)
                    for _, other in ipairs(others) do
                        local by = Clearance(from, to, other.at, other.top)
                        if by ~= nil and by < clear then clear = by end
                    end
                end
            end
            if clear >= kClearBy then return from, shift end
            if bestClear == nil or clear > bestClear then best, bestClear = shift, clear end
        end
    end
    return Vector(rest.pos.x + best, rest.pos.y, rest.pos.z), best
end

-- Turns the camera to the agent `agentName` (`close` true; the keeper when none is named) or back to its rest.
function DemoCloseUp(close, agentName)
    local rest = gRestView
    if rest == nil then return end
    agentName = close and (agentName or "Keeper") or ""
    if agentName == gStory.closeUp then return end
    local agent = close and AgentFind(agentName) or nil
    if close and (agent == nil or AgentIsHidden(agent)) then return end
    gStory.closeUp = agentName
    if not close then
        gStory.closeShift = 0
        SetView(rest.camera, rest.pos, rest.pitch, rest.yaw, rest.fov)
        return
    end
    local at = AgentGetPos(agent)
    local face = Vector(at.x, kFaceHeights[agentName] or kFaceHeights.Keeper, at.z)
    local pos, shift = ClosePlace(rest, agentName, at)
    gStory.closeShift = shift
    local pitch, yaw = AimAt(rest.camera, pos, face, rest.pitch, rest.yaw, kCloseFOV)
    SetView(rest.camera, pos, pitch, yaw, kCloseFOV)
end

-- The hero, who mostly stands with her back or her side to the camera, turns towards it while she speaks,
-- so that her face is seen: at most kHeroFacing degrees from facing the camera, turned the shorter way from
-- where she faced. Answers the heading she had, for TurnBack (nil when she was not turned).
local kHeroFacing = 35
local function Angle(degrees)
    return (degrees + 180) % 360 - 180
end
local function TurnToCamera(hero)
    local rest = gRestView
    -- A walk turns her itself.
    if hero == nil or rest == nil or PathAgentIsPathing(hero) then return nil end
    local at, camera = AgentGetPos(hero), rest.pos
    -- A heading of 0 faces +z; headings grow towards +x.
    local toCamera = math.deg((math.atan2 or math.atan)(camera.x - at.x, camera.z - at.z))
    local rot = AgentGetRot(hero)
    local off = Angle(rot.y - toCamera)
    if math.abs(off) <= kHeroFacing then return nil end
    local turned = toCamera + (off > 0 and kHeroFacing or -kHeroFacing)
    AgentSetRot(hero, Vector(0, turned, 0))
    return { from = rot, at = at }
end
-- After her line she faces as before, unless she has been sent walking meanwhile (a walk turns her).
local function TurnBack(hero, turn)
    if hero == nil or turn == nil or PathAgentIsPathing(hero) then return end
    local at = AgentGetPos(hero)
    if math.abs(at.x - turn.at.x) < 1e-3 and math.abs(at.z - turn.at.z) < 1e-3 then AgentSetRot(hero, turn.from) end
end

-- While a caption shows, a window that changes its shape has the caption wrapped again.
local function WatchCaption()
    if gCaptionWatched then return end
    gCaptionWatched = true
    ThreadStart(function()
        while gStory.subtitle ~= "" do
            local caption = Caption()
            if caption ~= nil then FitCaption(caption) end
            Sleep(0.25)
        end
        gCaptionWatched = false
    end)
end

-- The caption the story comes back to when a line, a notice or the menu is done: the end caption once the
-- story has ended, else nothing.
local kEndTexts = {
    english = "The End. Escape opens the menu; 5 starts again.",
    german = "Ende. Escape \195\182ffnet das Men\195\188; 5 beginnt von vorn.",
}
local function RestingText()
    if not gStory.ended then return "" end
    return kEndTexts[gStory.language] or kEndTexts.english
end

-- The line being spoken now ({ subtitle, line }, nil when none): when the menu or a notice goes while it
-- plays, its caption comes back.
local gLineUp = nil
-- The notice on screen ("Saved", "Nothing to load", ...; nil when none): answers offered while it stays show
-- below it.
local gNotice = nil
local function FreeText()
    if gLineUp ~= nil then return gLineUp.line end
    return RestingText()
end

-- The text that holds the caption while the menu is open (the menu) or a quit is coming (its notice): nil
-- when none does. Defined with the menu, below.
local HeldText

-- `text` is what the story knows is on screen; `drawn`, when given, is the same text with style tags (the
-- answer under the pointer in its highlight colour). The answers stand on a dark backing. While the menu is
-- open or a quit is coming, the caption keeps their text whatever else would show: a line that starts
-- then, or answers offered, show when the menu closes (a line that took the caption left the menu live but
-- unseen, and a digit then acted on it), and a new scene's caption shows the menu too.
local function Show(text, drawn)
    local held = HeldText()
    if held ~= nil then text, drawn = held, nil end
    gStory.subtitle = text
    local caption = Caption()
    if caption ~= nil then
        FitCaption(caption)
        AgentSetProperty(caption, "Text Background", gStory.dialog and held == nil and text ~= "")
        AgentSetProperty(caption, "Text String", drawn or text)
    end
    if text ~= "" then WatchCaption() end
end

-- Shows a text as the story shows its lines (for tests of the caption's layout).
function DemoShowCaption(text)
    Show(text)
end

-- The characters' animations ("NAME_idle.anm", "NAME_walk.anm", "NAME_talk.anm"): one looping
-- animation at a time per character, the one before it killed.
local gAnimations = {}
local function Animate(agentName, animation)
    local agent = AgentFind(agentName)
    if agent == nil then return end
    if gAnimations[agentName] ~= nil then ControllerKill(gAnimations[agentName]) end
    gAnimations[agentName] = PlayAnimationLooping(agent, animation)
end

function DemoIdle(agentName, model)
    Animate(agentName, model .. "_idle.anm")
end

-- The keeper acts through his style guide ("keeper.style", his scene agent's "Style Guide"): the style
-- module plays the idle of the palette class his "Style Idle" names. Slot 1 follows that key (a persistent
-- slot: set before any scene is open, so that his agent listens from its start). "Orrin" names his class
-- (its default group: his idle), "Orrin (Talking)" the class's group "Talking" (his talk animation).
StyleIdleSetPersistentBehavior(1, true)
local kKeeperIdle, kKeeperTalking = "Orrin", "Orrin (Talking)"
function DemoKeeperActs(value)
    local keeper = AgentFind("Keeper")
    if keeper ~= nil then AgentSetProperty(keeper, "Style Idle", value) end
end

-- While a load is on its way (DemoLoad) the story's threads start nothing new: the saved story replaces this
-- one a frame or two later. Should it not, they go on.
local function HoldWhileLoading()
    while gStory.loading do WaitForNextFrame() end
end

-- Speaks one line: its chore ("NAME.chore", the line on its speaker) shows the subtitle and plays the voice
-- of the current language. Called from a script thread; returns when the line has ended.
function DemoSay(name)
    HoldWhileLoading()
    ChorePlayAndWait(name .. ".chore")
end

-- The subtitles' callbacks: every line shows as "Speaker: text" in the scene's caption while it plays, its
-- speaker plays the talk animation, and the bank's "Dialog" snapshot takes the music down. Lines come from
-- the story's own chores and from the dialog's exchanges (two lines in one chore) alike.
local function SpeakerName(prefix)
    prefix = prefix or ""
    return string.upper(string.sub(prefix, 1, 1)) .. string.lower(string.sub(prefix, 2))
end
-- The agent and the model of each speaker, by the name the subtitles show; the keeper acts through his style
-- guide.
local kSpeakerAgents = {
    Orrin = { agent = "Keeper", model = "keeper", styled = true },
    Tamsin = { agent = "Hero", model = "hero" },
}
-- The subtitle whose line set the keeper talking (nil while he is silent), and the one whose speaker the
-- close view shows (nil at rest).
local gKeeperTalks, gClosedFor = nil, nil
-- What each subtitle on screen started: its speaker's agent and model, and the snapshot's controller.
local gSpeaking = {}

-- The bank's "Dialog" snapshot takes the music down while the story holds it: each line on screen holds it,
-- and so does the door's sequence, and one snapshot plays for all the holds (two playing at once took the
-- music down twice as far). DemoDuck takes a hold (true when the snapshot plays), DemoUnduck gives one back;
-- the last one given back ends the snapshot a frame later, unless a hold was taken meanwhile (the next line
-- of an exchange can be shown a frame after the one before it was hidden).
local gDuck = { holds = 0, controller = nil }
function DemoDuck()
    gDuck.holds = gDuck.holds + 1
    if gDuck.controller == nil then
        local duck = SoundPlayEventByName("/Dialog")
        if duck ~= nil then
            -- A snapshot has no length of its own: its controller would end at once. It holds until killed.
            ControllerSetLength(duck, 1)
            ControllerSetLooping(duck, true)
        end
        gDuck.controller = duck
    end
    return gDuck.controller ~= nil
end

function DemoUnduck()
    if gDuck.holds == 0 then return end
    gDuck.holds = gDuck.holds - 1
    if gDuck.holds > 0 then return end
    local duck = gDuck.controller
    ThreadStart(function()
        WaitForNextFrame()
        if gDuck.holds == 0 and gDuck.controller == duck then
            gDuck.controller = nil
            if duck ~= nil then ControllerKill(duck) end
        end
    end)
end

-- The snapshots playing now (1 while the story holds the music down, else 0).
function DemoDucks()
    return gDuck.controller ~= nil and 1 or 0
end

function DemoOnSubtitleShown(subtitle)
    -- A line takes the notice's place.
    gNotice = nil
    local name = SpeakerName(SubtitleGetPrefix(subtitle))
    local line = name .. ": " .. SubtitleGetText(subtitle)
    gStory.lines[#gStory.lines + 1] = line
    gLineUp = { subtitle = subtitle, line = line }
    Show(line)
    local speaking = {}
    local speaker = kSpeakerAgents[name]
    -- A line still shown under this one (the question of an exchange) gives back the turn it made: the hero
    -- faces the keeper again while he replies.
    for _, earlier in pairs(gSpeaking) do
        if earlier.turn ~= nil then
            TurnBack(AgentFind(earlier.agent), earlier.turn)
            earlier.turn = nil
        end
    end
    if speaker ~= nil and speaker.styled then
        DemoKeeperActs(kKeeperTalking)
        gKeeperTalks = subtitle
    elseif speaker ~= nil then
        speaking.agent, speaking.model = speaker.agent, speaker.model
        Animate(speaker.agent, speaker.model .. "_talk.anm")
        speaking.talk = gAnimations[speaker.agent]
        speaking.turn = TurnToCamera(AgentFind(speaker.agent))
    end
    if speaker ~= nil then
        -- The close view shows the speaker of the line shown last.
        gClosedFor = subtitle
        DemoCloseUp(true, speaker.agent)
    end
    speaking.line = line
    speaking.duck = true
    if DemoDuck() then gStory.ducked = gStory.ducked + 1 end
    gSpeaking[subtitle] = speaking
end

function DemoOnSubtitleHidden(subtitle)
    local speaking = gSpeaking[subtitle]
    gSpeaking[subtitle] = nil
    if gLineUp ~= nil and gLineUp.subtitle == subtitle then gLineUp = nil end
    -- In an exchange the next line may show before this one is hidden: it keeps the caption, and its
    -- speaker (the same one, in a run of lines) keeps talking.
    if gKeeperTalks == subtitle then
        gKeeperTalks = nil
        DemoKeeperActs(kKeeperIdle)
    end
    if gClosedFor == subtitle then
        gClosedFor = nil
        DemoCloseUp(false)
    end
    if speaking ~= nil then
        if speaking.agent ~= nil and gAnimations[speaking.agent] == speaking.talk then
            DemoIdle(speaking.agent, speaking.model)
        end
        if speaking.agent ~= nil then TurnBack(AgentFind(speaking.agent), speaking.turn) end
        if speaking.duck then DemoUnduck() end
        if gStory.subtitle ~= speaking.line then return end
    end
    if not gStory.menu and not gStory.dialog then Show(FreeText()) end
end
SubtitleSetCreateCallback("DemoOnSubtitleShown")
SubtitleSetDestroyCallback("DemoOnSubtitleHidden")

-- ---- Saved state --------------------------------------------------------------------------------------
local function Logic()
    return GameLogicGet()
end

-- One key of the game-logic set, made with its type the first time.
local function Keep(logic, key, kind, value)
    if PropertyExists(logic, key) then
        PropertySet(logic, key, value)
    else
        PropertyCreate(logic, key, kind, value)
    end
end

-- The rule's key, which the dialog's logic node sets (it sets only a key the set already has) and its
-- conditional node reads: made false at the start of a new game; the story's `helped` follows it.
local function KeepRule()
    local logic = Logic()
    if logic == nil then return end
    if not PropertyExists(logic, "Demo Helped") then PropertyCreate(logic, "Demo Helped", "bool", false) end
    gStory.helped = PropertyGet(logic, "Demo Helped") == true
end

-- The story's saved keys: as they stand now, or as the last free moment kept them.
local function Moment()
    local moment = {
        scene = gStory.scene, inventory = table.concat(gStory.inventory, ","), greeted = gStory.greeted,
        noteRead = gStory.noteRead, ended = gStory.ended,
    }
    local hero = AgentFind("Hero")
    if hero ~= nil then moment.hero = AgentGetPos(hero) end
    return moment
end

local function Write(moment)
    local logic = Logic()
    if logic == nil then return end
    Keep(logic, "Demo Scene", "String", moment.scene)
    Keep(logic, "Demo Inventory", "String", moment.inventory)
    Keep(logic, "Demo Greeted", "bool", moment.greeted)
    Keep(logic, "Demo Note", "bool", moment.noteRead)
    Keep(logic, "Demo Ended", "bool", moment.ended)
    if moment.hero ~= nil then
        Keep(logic, "Demo Hero X", "float", moment.hero.x)
        Keep(logic, "Demo Hero Z", "float", moment.hero.z)
    end
end

local function Store()
    KeepRule()
    Write(Moment())
end

-- The last moment the story was free, kept as it goes busy (a click on the keeper's answer, the key, the
-- door, ...; the room's start, before the hero walks in): a save that cannot wait for the story to be free
-- again (the window closed while a line plays) writes that moment, which the player could have stopped at.
-- An answer counts as taken in the dialog's own state (which a save holds) from the moment it is chosen, so
-- the exchange under way (`gStory.exchange`) is counted as made, with the rule it sets.
local gFreeMoment = nil
local function GoBusy()
    if not gStory.busy then gFreeMoment = Moment() end
    gStory.busy = true
end

local function WriteFreeMoment()
    local moment = gStory.busy and gFreeMoment or Moment()
    KeepRule()
    if gStory.exchange ~= nil and gStory.exchange.helps then
        local logic = Logic()
        if logic ~= nil then PropertySet(logic, "Demo Helped", true) end
    end
    Write(moment)
end

function DemoHas(item)
    for _, held in ipairs(gStory.inventory) do
        if held == item then return true end
    end
    return false
end

-- ---- Scenes -------------------------------------------------------------------------------------------
-- Where the camera stands in each scene and where the hero enters; the half width of its walls and where its
-- open front is (z), for the close view.
local kScenes = {
    room = { camera = Vector(0, 2.6, 7.2), pitch = 14, enter = Vector(-0.9, 0, 1.9), halfWidth = 3, front = 3 },
    hall = { camera = Vector(0, 2.6, 8.6), pitch = 12, enter = Vector(0, 0, 3.0), halfWidth = 2, front = 4 },
}
-- In the hall: where the hero stands at the foot of the stairs, and to pick up the keeper's note.
local kStairsFoot, kNoteReach = Vector(-1.2, 0, -1.5), Vector(-0.9, 0, -1.0)

-- The keeper's heading in the room: towards the hero coming in at the front left.
local kKeeperRoomYaw = -19

-- The lamp's flame: sprites large enough to read as a flame at any window size, and bright enough (their
-- intensity above 1) that the room's bloom makes them glow.
local kFlame = { width = 0.1, height = 0.18, intensity = 3 }
function LightTheLamp()
    local flame = AgentFind("Lamp Flame")
    if flame == nil then return end
    AgentSetProperty(flame, "Emitter - PP ScaleX", kFlame.width)
    AgentSetProperty(flame, "Emitter - PP ScaleY", kFlame.height)
    AgentSetProperty(flame, "Emitter - PP Intensity Min", kFlame.intensity)
    AgentSetProperty(flame, "Emitter - PP Intensity Max", kFlame.intensity)
end

local function PlaceScene(name, heroAt)
    local setting = kScenes[name]
    gStory.scene = name
    local camera = AgentFind("cam_" .. name)
    gRestView, gStory.closeUp, gClosedFor = nil, "", nil
    if camera ~= nil then
        AgentSetPos(camera, setting.camera)
        AgentSetRot(camera, Vector(setting.pitch, 180, 0))
        gRestView = {
            camera = camera, pos = setting.camera, pitch = setting.pitch, yaw = 180, fov = CameraGetFOV(camera),
            halfWidth = setting.halfWidth, front = setting.front,
        }
        gStory.view = gStory.view + 1
    end
    local caption = Caption()
    if caption ~= nil then PlaceCaption(caption, camera) end
    Show("")
    local hero = AgentFind("Hero")
    if hero ~= nil then
        AgentSetPos(hero, heroAt or setting.enter)
        AgentSetRot(hero, Vector(0, 180, 0))
    end
    DemoIdle("Hero", "hero")
    if name == "room" then
        local keeper = AgentFind("Keeper")
        -- He faces the front of the room, where the hero comes in, so that his face is seen.
        if keeper ~= nil then AgentSetRot(keeper, Vector(0, kKeeperRoomYaw, 0)) end
        LightTheLamp()
        gKeeperTalks = nil
        DemoKeeperActs(kKeeperIdle)
        gStory.door = "closed"
        -- Shown or hidden both ways: a scene a save kept remembers the key taken in another game.
        local key = AgentFind("Key")
        if key ~= nil then AgentHide(key, DemoHas("key")) end
    end
    Store()
end

-- The entries SceneOpen calls once each scene is open.
function room()
    PlaceScene("room", gStory.pendingHeroAt)
    gStory.pendingHeroAt = nil
    if gStory.announceLoad then
        gStory.announceLoad = nil
        DemoNotice("loaded")
    end
    if not gStory.greeted and not gStory.greeting then
        -- A new game: the hero comes in from the front of the room, then the keeper greets her. The greeting
        -- counts as given once it has been said (a save made meanwhile has her come in again).
        gStory.greeting = true
        local hero = AgentFind("Hero")
        if hero ~= nil then AgentSetPos(hero, Vector(-0.9, 0, 2.75)) end
        GoBusy()
        ThreadStart(function()
            DemoWalkAndWait(hero, kScenes.room.enter)
            DemoSay("keeper_greet")
            gStory.greeted, gStory.greeting = true, nil
            gStory.busy = false
            Store()
        end)
    end
end

-- The hall: the keeper waits at the foot of the stairs if the hero offered to help, else his note lies
-- there (until she has read it). Coming in through the door, the keeper who waits greets her.
function hall()
    PlaceScene("hall", gStory.pendingHeroAt)
    gStory.pendingHeroAt = nil
    local keeper, note = AgentFind("Keeper"), AgentFind("Note")
    if keeper ~= nil then
        AgentHide(keeper, not gStory.helped)
        AgentSetRot(keeper, Vector(0, 20, 0))
        gKeeperTalks = nil
        DemoKeeperActs(kKeeperIdle)
    end
    if note ~= nil then AgentHide(note, gStory.helped or gStory.noteRead) end
    Show(RestingText())
    if gStory.announceLoad then
        gStory.announceLoad = nil
        DemoNotice("loaded")
    end
    if gStory.arriving then
        -- The story stays busy from the door through the keeper's greeting here.
        gStory.arriving = nil
        if gStory.helped then
            ThreadStart(function()
                DemoSay("keeper_hall_helped")
                gStory.busy = false
            end)
        else
            gStory.busy = false
        end
    end
end

-- ---- Walking and using --------------------------------------------------------------------------------
-- A footstep every half second (two steps to the walk animation's stride) while the hero walks. One
-- footstep thread per walker: a walk that replaces her path (a click on the floor while she walks) goes on
-- with the thread already stepping, and the rhythm runs on from her last step, so steps never stack up or
-- land in one frame. The thread finds the walker by name each frame (a scene that opens has a new agent).
local kStepEvery = 0.5
local gSteppers = {}   -- by the walker's name: { running = a thread steps, last = the game time of the last step }
local gWalkAnimation = {}  -- by the walker's name: the walk animation her last walk started
local function KeepStepping(name)
    local stepper = gSteppers[name]
    if stepper == nil then
        stepper = { running = false, last = nil }
        gSteppers[name] = stepper
    end
    if stepper.running then return end
    stepper.running = true
    ThreadStart(function()
        while true do
            local walker = AgentFind(name)
            if walker == nil or not PathAgentIsPathing(walker) then break end
            local now = GetTotalTime()
            if stepper.last == nil or now - stepper.last >= kStepEvery or now < stepper.last then
                SoundPlayEventByName("/SFX/Footstep")
                stepper.last = now
            end
            WaitForNextFrame()
        end
        stepper.running = false
        -- Her walk is over: she idles, unless something else (a line) has started her animation since.
        if gAnimations[name] ~= nil and gAnimations[name] == gWalkAnimation[name] then DemoIdle(name, string.lower(name)) end
    end)
end

-- Called from a script thread: the hero's footsteps go on while she walks; returns when the walk has ended.
function DemoFootsteps(hero)
    if hero == nil then return end
    local name = AgentGetName(hero)
    KeepStepping(name)
    while PathAgentIsPathing(hero) do WaitForNextFrame() end
end

local function WalkAnimation()
    Animate("Hero", "hero_walk.anm")
    gWalkAnimation.Hero = gAnimations.Hero
end

function DemoWalkTo(pos)
    local hero = AgentFind("Hero")
    if hero == nil or pos == nil then return nil end
    gStory.walkTarget = pos
    -- A walk already under way keeps its stride.
    local walking = PathAgentIsPathing(hero) and gAnimations.Hero ~= nil and gAnimations.Hero == gWalkAnimation.Hero
    local walk = PathAgentTo(hero, pos)
    if walk ~= nil then
        if not walking then WalkAnimation() end
        KeepStepping("Hero")
    end
    return walk
end

-- In a story thread: the hero walks to `pos`, her footsteps heard on the way, and stands idle there.
function DemoWalkAndWait(hero, pos)
    HoldWhileLoading()
    WalkAnimation()
    if hero ~= nil and PathAgentTo(hero, pos) ~= nil then DemoFootsteps(hero) end
    DemoIdle("Hero", "hero")
end

function DemoHeroPos()
    local hero = AgentFind("Hero")
    if hero == nil then return nil end
    return AgentGetPos(hero)
end

function DemoTakeKey()
    if gStory.scene ~= "room" or DemoHas("key") or gStory.busy then return false end
    GoBusy()
    ThreadStart(function()
        local hero = AgentFind("Hero")
        DemoWalkAndWait(hero, Vector(-2.2, 0, -0.85))
        local key = AgentFind("Key")
        if key ~= nil then AgentHide(key, true) end
        gStory.inventory[#gStory.inventory + 1] = "key"
        Store()
        -- The chime is heard whole before the hero's remark. The music goes down with the chime and stays
        -- down through the remark: the remark's snapshot alone came with its voice, whose loud start (in
        -- German) then went over the music at its full level, past full scale.
        DemoDuck()
        SoundPlayEventByNameAndWait("/SFX/Pickup")
        DemoSay("hero_take_key")
        DemoUnduck()
        gStory.busy = false
    end)
    return true
end

-- The door swings open: its chore plays the door's animation and, from the frame the door starts to move,
-- its sound. Under it the door's open pose is held at a lower priority, so the door stays open once the
-- chore has ended. Answers the chore's controller.
function DemoSwingDoor()
    local door = AgentFind("Door")
    if door == nil then return nil end
    gStory.door = "opening"
    if gAnimations.Door ~= nil then ControllerKill(gAnimations.Door) end
    gAnimations.Door = PlayAnimation(door, "door_opened.anm", 0, true)
    return ChorePlay("door_open.chore")
end

function DemoUseDoor()
    if gStory.scene ~= "room" or gStory.busy then return false end
    GoBusy()
    ThreadStart(function()
        local hero = AgentFind("Hero")
        DemoWalkAndWait(hero, Vector(1.5, 0, -2.4))
        if not DemoHas("key") then
            DemoSay("hero_door_locked")
            gStory.busy = false
            return
        end
        -- The music stays down from the hero's line through the door to the keeper's farewell.
        DemoDuck()
        DemoSay("hero_door_open")
        -- The door swings open in its chore (its animation, and its sound from the frame it starts to move),
        -- stays open, and the keeper says goodbye: the dialog's farewell, whose conditional node picks his
        -- last line by the rule. Then the hero walks through the doorway and the hall opens.
        local swing = DemoSwingDoor()
        while swing ~= nil and ControllerIsPlaying(swing) do WaitForNextFrame() end
        gStory.door = "open"
        DemoRunDialog("farewell")
        DemoUnduck()
        -- A load taken during the farewell comes now: she does not walk on into the hall.
        HoldWhileLoading()
        WalkAnimation()
        if PathAgentTo(hero, Vector(1.5, 0, -2.85)) ~= nil then DemoFootsteps(hero) end
        -- The story stays busy until the hall is open (a save waiting for it then keeps the hall).
        gStory.pendingHeroAt = nil
        gStory.arriving = true
        SceneOpen("hall.scene")
    end)
    return true
end

-- The keeper's note (when he went up alone): the hero walks to it, picks it up and reads it out.
function DemoReadNote()
    if gStory.scene ~= "hall" or gStory.busy or gStory.helped or gStory.noteRead then return false end
    GoBusy()
    ThreadStart(function()
        local hero = AgentFind("Hero")
        DemoWalkAndWait(hero, kNoteReach)
        local note = AgentFind("Note")
        if note ~= nil then AgentHide(note, true) end
        gStory.noteRead = true
        Store()
        DemoSay("hero_read_note")
        gStory.busy = false
    end)
    return true
end

-- The stairs (or the keeper waiting at them): the hero walks to their foot and says her last line, with
-- him or alone; the end caption stays, and the menu offers to start again.
function DemoClimb()
    if gStory.scene ~= "hall" or gStory.busy or gStory.ended then return false end
    GoBusy()
    ThreadStart(function()
        local hero = AgentFind("Hero")
        DemoWalkAndWait(hero, kStairsFoot)
        DemoSay(gStory.helped and "hero_end_helped" or "hero_end_alone")
        gStory.ended = true
        Store()
        gStory.busy = false
        if not gStory.menu then Show(RestingText()) end
    end)
    return true
end

-- A new game from the end: the saved keys and the dialog's counts cleared, the room opened afresh (the
-- hero comes in and the keeper greets her again).
function DemoStartAgain()
    DemoEndTalk()
    DlgClearRuntimeState()
    gStory.inventory, gStory.asked = {}, {}
    gStory.greeted, gStory.noteRead, gStory.ended, gStory.arriving = false, false, false, nil
    gStory.greeting, gStory.exchange = nil, nil
    gStory.door = "closed"
    local logic = Logic()
    if logic ~= nil and PropertyExists(logic, "Demo Helped") then PropertySet(logic, "Demo Helped", false) end
    gStory.helped = false
    gStory.pendingHeroAt = nil
    Show("")
    SceneOpen("room.scene")
end

-- ---- The keeper's dialog ------------------------------------------------------------------------------
-- The conversation is the dialog "keeper.dlog" (built from the demo's generator): its chain "talk" offers
-- the answers not asked yet and plays the exchange behind the one taken (the hero's question, the keeper's
-- reply); the offer of help sets the rule "Demo Helped". Its chain "farewell" says goodbye by that rule.
local kDialog = "keeper.dlog"

-- Plays a chain of the dialog to its end. Called from a script thread.
function DemoRunDialog(chain)
    local run = DlgRun(kDialog, chain)
    while run ~= nil and run > 0 and DlgIsRunning(run) do WaitForNextFrame() end
    KeepRule()
end

-- The answers still to ask, as the dialog's choices node shows them (an asked one has died off).
function DemoAnswersLeft()
    local left = 0
    for _ in ipairs(DlgNodeGetChildNodes(kDialog, "talk", true) or {}) do left = left + 1 end
    return left
end

-- The line name of a question by its text in the current language.
local function AskOf(text)
    for _, choice in ipairs(kChoices) do
        if DemoLineText(choice.ask) == text then return choice.ask end
    end
    return nil
end

-- The answers as the caption shows them, one a line: the plain text, and the text drawn, in which the
-- answer under the pointer (`hovered`, an index or nil) has the highlight colour. The answers' texts come
-- from the databases: a style tag's or an image's character in them is shown as it is.
local kHighlight = "^color:#ffd25a^"
local function Literal(text)
    return (string.gsub(text, "[\\%^<]", "\\%0"))
end
local function ChoiceMenu(hovered)
    local plain, drawn = {}, {}
    if gNotice ~= nil then
        plain[1] = gNotice
        drawn[1] = Literal(gNotice)
    end
    for index, choice in ipairs(gStory.choices) do
        plain[#plain + 1] = index .. ": " .. choice.text
        local line = Literal(plain[#plain])
        drawn[#drawn + 1] = index == hovered and (kHighlight .. line .. "^^") or line
    end
    return table.concat(plain, "\n"), table.concat(drawn, "\n")
end

-- Where the answers are drawn: the caption's lines stand on its anchor at the bottom margin, all of one
-- height, centred; an answer that wrapped covers all its lines. Answers for each laid line the answer it
-- belongs to, the top of the lines and a line's height, and the half width of the text (fractions of the
-- game area); nil while no answers show.
local function AnswerLayout()
    if not gStory.dialog or gStory.menu or #gStory.choices == 0 then return nil end
    local caption = Caption()
    if caption == nil then return nil end
    local lines = TextGetLines(caption)
    local low, high = TextGetExtents(caption)
    if lines == nil or #lines == 0 or low == nil or high == nil then return nil end
    -- The layout's units are fractions of the overlay's height; its width is the game area's aspect.
    local height = math.abs(high.y - low.y) / kCaptionOverlayHeight
    local halfWidth = math.abs(high.x - low.x) / kCaptionOverlayHeight / RenderGetAspectRatio() / 2
    -- A laid line that starts with the next answer's number starts that answer.
    local owner, answer = {}, 0
    for index, line in ipairs(lines) do
        local next = tostring(answer + 1) .. ":"
        if answer < #gStory.choices and string.sub(line, 1, #next) == next then answer = answer + 1 end
        owner[index] = answer
    end
    return owner, 1 - kCaptionMargin - height, height / #lines, halfWidth
end

-- The band the caption's text is drawn in, as fractions of the game area: its top and its half width (the
-- text is centred); nil when nothing is shown.
local function CaptionBand()
    if gStory.subtitle == "" then return nil end
    local caption = Caption()
    if caption == nil then return nil end
    local low, high = TextGetExtents(caption)
    if low == nil or high == nil then return nil end
    local height = math.abs(high.y - low.y) / kCaptionOverlayHeight
    local halfWidth = math.abs(high.x - low.x) / kCaptionOverlayHeight / RenderGetAspectRatio() / 2
    return { top = 1 - kCaptionMargin - height, halfWidth = halfWidth }
end

-- Whether the point `at` (fractions of the game area) lies on the band, or within `slack` of it.
local function OnBand(at, band, slack)
    return at ~= nil and band ~= nil and at.y >= band.top - slack and math.abs(at.x - 0.5) <= band.halfWidth + slack
end

-- The answer drawn at the point (fractions of the game area): its index, nil when none is drawn there.
function DemoAnswerAt(x, y)
    local owner, top, lineHeight, halfWidth = AnswerLayout()
    if owner == nil or math.abs(x - 0.5) > halfWidth or y < top then return nil end
    local answer = owner[math.floor((y - top) / lineHeight) + 1]
    if answer == nil or answer == 0 then return nil end
    return answer
end

function DemoAnswerAtCursor()
    if not gStory.dialog then return nil end
    -- The cursor's place is a fraction of the window; the answers' of the game area inside it.
    local at = ScreenToViewport(CursorGetPos())
    if at == nil then return nil end
    return DemoAnswerAt(at.x, at.y)
end

-- The middle of the answer `index` as drawn (x, y in fractions of the game area), nil when it is not shown.
function DemoAnswerPlace(index)
    local owner, top, lineHeight = AnswerLayout()
    if owner == nil then return nil end
    local first, last = nil, nil
    for row, answer in ipairs(owner) do
        if answer == index then
            first = first or row
            last = row
        end
    end
    if first == nil then return nil end
    return 0.5, top + (first - 1 + last) * lineHeight / 2
end

-- Every frame while the answers show: the one under the pointer is drawn in the highlight colour.
local function HighlightAnswer()
    local hovered = DemoAnswerAtCursor()
    if hovered == gStory.hoveredAnswer then return end
    gStory.hoveredAnswer = hovered
    if gStory.dialog and not gStory.menu then Show(ChoiceMenu(hovered)) end
end

-- The talk's run offers its answers: they are numbered in the order the dialog gives them.
function DemoOnChoicesAvailable(run)
    if run ~= gStory.run then return end
    gStory.choices = {}
    for _, choice in ipairs(DlgGetChoices(run) or {}) do
        local text = choice["First Line"] or ""
        gStory.choices[#gStory.choices + 1] = { id = choice["Choice ID"], text = text, ask = AskOf(text) }
    end
    if #gStory.choices == 0 then return end
    gStory.dialog = true
    gStory.hoveredAnswer = nil
    Show(ChoiceMenu())
end
DlgAddCallbackChoicesAvailable("DemoOnChoicesAvailable")

-- Ends the run offering the answers, if any (the player walked away or the story moved on); answers on
-- screen are put away.
function DemoEndTalk()
    local shown = gStory.dialog
    gStory.dialog = false
    gStory.choices = {}
    gStory.hoveredAnswer = nil
    if shown and not gStory.menu then Show(gNotice or RestingText()) end
    if gStory.run ~= nil then
        if DlgIsRunning(gStory.run) then DlgStop(gStory.run) end
        gStory.run = nil
    end
end

-- A click on the keeper: the hero faces him and the dialog offers what is left to ask; with every answer
-- asked there is nothing to offer and the conversation does not start.
function DemoTalk()
    if gStory.scene ~= "room" or gStory.busy then return false end
    DemoEndTalk()
    local hero = AgentFind("Hero")
    local keeper = AgentFind("Keeper")
    if hero ~= nil and keeper ~= nil then PathAgentFaceAgent(hero, keeper) end
    if DemoAnswersLeft() == 0 then return false end
    local run = DlgRun(kDialog, "talk")
    if run == nil or run <= 0 then return false end
    gStory.run = run
    return true
end

-- Takes the offered answer `index` (1 to the number offered): the dialog plays its exchange, the hero's
-- question and the keeper's reply; the offer of help sets the rule.
function DemoChoose(index)
    local choice = gStory.choices[index]
    local run = gStory.run
    if not gStory.dialog or choice == nil or gStory.busy or run == nil then return false end
    -- Where the answers were drawn: a second click there while the exchange plays is no walk.
    gStory.answeredBand = CaptionBand()
    gStory.dialog = false
    gStory.choices = {}
    GoBusy()
    -- The exchange under way: a save the window's close makes meanwhile counts it as made.
    local exchange = { helps = false }
    for _, known in ipairs(kChoices) do
        if known.ask == choice.ask then exchange.helps = known.helps == true end
    end
    gStory.exchange = exchange
    DlgSelectChoice(run, choice.id)
    ThreadStart(function()
        while DlgIsRunning(run) do WaitForNextFrame() end
        if gStory.run == run then gStory.run = nil end
        if choice.ask ~= nil then gStory.asked[choice.ask] = true end
        if gStory.exchange == exchange then gStory.exchange = nil end
        Store()
        gStory.answeredBand = nil
        gStory.busy = false
    end)
    return true
end

-- ---- The menu -----------------------------------------------------------------------------------------
-- Each entry's number is bound to its word by a no-break space (U+00A0), so a wrapped menu never parts them.
-- At the end a fifth entry starts again.
local function MenuText()
    if gStory.language == "german" then
        return "1:\194\160Speichern   2:\194\160Laden   3:\194\160English   4:\194\160Beenden" ..
            (gStory.ended and "   5:\194\160Von\194\160vorn" or "")
    end
    return "1:\194\160Save   2:\194\160Load   3:\194\160Deutsch   4:\194\160Quit" ..
        (gStory.ended and "   5:\194\160Again" or "")
end

-- Closed again, it gives the caption back to the keeper's answers when they are still on offer, or to the
-- line still being spoken.
function DemoToggleMenu()
    gStory.menu = not gStory.menu
    if gStory.menu then
        Show(MenuText())
    elseif gStory.dialog then
        gStory.hoveredAnswer = nil
        Show(ChoiceMenu())
    else
        Show(FreeText())
    end
end

-- A short notice in the caption ("Saved", "Loaded", "Not saved", "Nothing to load"): it stays two seconds
-- unless a line takes its place; then the line still playing, if any, comes back. Answers offered meanwhile
-- (a click kept while the line played, acted on in the same frame as a save) show below it, and stay when
-- it goes.
local kNotices = {
    english = {
        saved = "Saved", loaded = "Loaded", notSaved = "Not saved", nothingToLoad = "Nothing to load",
        saveThenQuit = "Saving, then quitting",
    },
    german = {
        saved = "Gespeichert", loaded = "Geladen", notSaved = "Nicht gespeichert", nothingToLoad = "Nichts zu laden",
        saveThenQuit = "Erst speichern, dann beenden",
    },
}
-- The caption's text while the menu is open, or while a quit waits for a save.
function HeldText()
    if gStory.menu then return MenuText() end
    if gStory.quitting then return (kNotices[gStory.language] or kNotices.english).saveThenQuit end
    return nil
end

local kNoticeTime = 2
local gNoticesShown = 0
function DemoNotice(what)
    local text = (kNotices[gStory.language] or kNotices.english)[what]
    gNotice = text
    gNoticesShown = gNoticesShown + 1
    local this = gNoticesShown
    if gStory.dialog and not gStory.menu then
        gStory.hoveredAnswer = nil
        Show(ChoiceMenu())
    else
        Show(text)
    end
    ThreadStart(function()
        local shown = 0
        while shown < kNoticeTime and gNotice ~= nil and gNoticesShown == this do
            WaitForNextFrame()
            shown = shown + GetFrameTime()
        end
        if gNotice == nil or gNoticesShown ~= this then return end
        gNotice = nil
        if gStory.menu then return end
        if gStory.dialog then
            gStory.hoveredAnswer = nil
            Show(ChoiceMenu())
        elseif gStory.subtitle == text then
            Show(FreeText())
        end
    end)
end

-- Saves the story as it stands. A save that cannot be written says so (the engine tells why on stderr); the
-- last save made stays the one a load brings back.
function DemoSaveNow()
    Store()
    local saved = SaveGame("demo")
    if saved ~= nil then gStory.saved = saved end
    return saved
end

function DemoSave()
    local saved = DemoSaveNow()
    DemoNotice(saved ~= nil and "saved" or "notSaved")
    return saved
end

-- A load ends this story and starts the saved one, whose script starts the music anew. The music playing
-- now would fade out over its second under the new start: it goes silent at once. Should the load not
-- happen (a save that does not load), it comes back after a few frames, and the story goes on. With no save at all the load says
-- so and changes nothing.
function DemoLoad()
    local bundle = gStory.saved or "demo.bundle"
    if not ResourceExists(bundle) then
        DemoNotice("nothingToLoad")
        return false
    end
    local music = gStory.music
    -- Until the saved story starts, this one holds still: no walk, line or scene is started (the door's
    -- sequence stops after the farewell the load was taken in).
    gStory.loading = true
    ThreadStart(function()
        for _ = 1, 5 do WaitForNextFrame() end
        gStory.loading = nil
        if music ~= nil then ControllerSetSoundVolume(music, 1) end
    end)
    if music ~= nil then ControllerSetSoundVolume(music, 0) end
    LoadGame(bundle)
    return true
end

-- The game language is a preference (read again at the next start) and a resource set of that name, which
-- brings the folder of the language's lines into the search (kept with the next save). A change takes
-- effect at once: the old language's set is disabled, which unloads the lines read from its folder, and
-- the next line is read from the new language's folder.
function DemoSetLanguage(language)
    local old = LangGetCurLanguage()
    if old ~= language and old ~= "" then ResourceSetDisable(old, true) end
    ResourceSetEnable(language)
    LangSetCurLanguage(language)
    gStory.language = LangGetCurLanguage()
    -- A line read by its id loads the language's database now. The dialog's answers read their texts from
    -- the databases loaded already: before any line of the new language had played (or, after a load, any
    -- line at all) the keeper's answers showed only their numbers.
    DemoLineText("keeper_greet")
    return gStory.language
end

-- Menu entries taken while a line, an exchange of the dialog, a walk or a chore plays wait, in the order
-- they were taken. A save and a language switch wait until the story is free: what plays is left to play
-- out, with what it leads to (the rule an exchange sets, the scene a door opens), so a save then keeps the
-- state the line led to and a language switch follows the line spoken in its own language. A load waits only
-- for the end of the line it was taken in (none: at once), never for the scene the player asked to leave;
-- a language switch taken before it is made then too, but a save taken before it is made first, once its
-- own wait is over, and the load after it (a save hurried by the load wrote half an exchange: the answer
-- taken, its rule not yet set). `gStory.pending` counts the entries waiting; none runs while the menu is
-- open.
gStory.pending = 0
local gWaiting = {}      -- { action, ready (a function: may it run now), save (true for a save) }
local gWaitingRuns = false
local function StoryFree()
    return not gStory.busy
end

-- Whether the entry may run now: its own wait is over, or (but for a save) a load after it is due.
local function Due(index)
    if gWaiting[index].save then return gWaiting[index].ready() end
    for later = index, #gWaiting do
        local entry = gWaiting[later]
        if entry.save then return false end
        if (later == index or entry.load) and entry.ready() then return true end
    end
    return false
end

local function RunWaiting()
    if gWaitingRuns then return end
    gWaitingRuns = true
    ThreadStart(function()
        while #gWaiting > 0 do
            if not gStory.menu and Due(1) then
                local entry = table.remove(gWaiting, 1)
                gStory.pending = #gWaiting
                entry.action()
            else
                WaitForNextFrame()
            end
        end
        gWaitingRuns = false
    end)
end

local function WhenReady(entry)
    if #gWaiting == 0 and not gStory.menu and entry.ready() then
        entry.action()
        return
    end
    gWaiting[#gWaiting + 1] = entry
    gStory.pending = #gWaiting
    RunWaiting()
end

-- The end of the line being spoken now (at once when none is).
local function LineOver()
    local line = gLineUp ~= nil and gLineUp.subtitle or nil
    return function() return line == nil or gSpeaking[line] == nil end
end

-- A save waiting when the game ends (the window closed while a line played) is made at once: of the last
-- moment the story was free, with the exchange under way counted as made.
function DemoOnShutdown()
    for _, entry in ipairs(gWaiting) do
        if entry.save then
            gWaiting = {}
            gStory.pending = 0
            WriteFreeMoment()
            local saved = SaveGame("demo")
            if saved ~= nil then gStory.saved = saved end
            return
        end
    end
end
RegisterShutdownCallback("DemoOnShutdown")

-- The menu's Quit with a save still to come: the caption says so until the window goes (whatever plays
-- meanwhile), and the game quits once the save is made (a load or a language switch still waiting is
-- dropped: the game ends). Meanwhile clicks and keys do nothing, but Escape, which takes the quit back
-- while the save has not been made (the save stays waiting). With no save waiting it quits at once.
local function Quit()
    local kept = {}
    for _, entry in ipairs(gWaiting) do
        if entry.save then kept[#kept + 1] = entry end
    end
    gWaiting = kept
    gStory.pending = #gWaiting
    if #gWaiting == 0 then
        EngineQuit()
        return
    end
    gStory.quitting = true
    gWaiting[#gWaiting + 1] = { action = EngineQuit, ready = function() return true end, quit = true }
    gStory.pending = #gWaiting
    Show(FreeText())
end

local function TakeBackQuit()
    local kept = {}
    for _, entry in ipairs(gWaiting) do
        if not entry.quit then kept[#kept + 1] = entry end
    end
    gWaiting = kept
    gStory.pending = #gWaiting
    gStory.quitting = nil
    Show(FreeText())
end

function DemoMenuChoose(index)
    if not gStory.menu then return false end
    gStory.menu = false
    -- Answers on offer are put away: the player asks him again. An exchange being played goes on.
    if not gStory.busy then DemoEndTalk() end
    Show(FreeText())
    if index == 1 then
        WhenReady({ action = DemoSave, ready = StoryFree, save = true })
    elseif index == 2 then
        WhenReady({ action = DemoLoad, ready = LineOver(), load = true })
    elseif index == 3 then
        local language = gStory.language == "english" and "german" or "english"
        WhenReady({ ready = StoryFree, action = function()
            local resting = RestingText()
            DemoSetLanguage(language)
            -- The end caption, still up, is shown in the new language.
            if gStory.subtitle == resting and resting ~= "" and not gStory.menu then Show(RestingText()) end
        end })
    elseif index == 4 then
        Quit()
    elseif index == 5 and gStory.ended then
        DemoStartAgain()
    end
    return true
end

-- ---- Input --------------------------------------------------------------------------------------------
local kLeftMouse = 816  -- the left button (0x1080) as the platform mapper hands it on
local kEscape = 27
local kDigits = { [49] = 1, [50] = 2, [51] = 3, [52] = 4, [53] = 5 }

-- The floor point under the pointer, nil when the pointer is over no floor (a wall, the table). The walk
-- boxes answer the origin itself when their ray meets none of them: that answer is a miss (a click that
-- lands exactly on the room's centre is lost with it).
function DemoFloorAtCursor()
    local pos = WalkBoxesGetClickPos(gStory.scene .. ".wbox")
    if pos == nil or (pos.x == 0 and pos.y == 0 and pos.z == 0) then return nil end
    return pos
end

-- What a click aims at: an answer on offer, the agent under the pointer or the floor point there.
local function ClickTarget()
    local agent = AgentAtCursorPos()
    return {
        scene = gStory.scene,
        answer = DemoAnswerAtCursor(),
        name = agent ~= nil and AgentGetName(agent) or "",
        floor = DemoFloorAtCursor(),
    }
end

-- Acts on a click's target: an answer is taken, the keeper talks, the key is taken, the door is tried, the
-- floor is walked to.
local function Act(target)
    local name = target.name
    if target.answer ~= nil then
        DemoChoose(target.answer)
    elseif name == "Keeper" and gStory.scene == "room" then
        DemoTalk()
    elseif name == "Keeper" or name == "Stairs" then
        DemoClimb()
    elseif name == "Note" then
        DemoReadNote()
    elseif name == "Key" then
        DemoTakeKey()
    elseif name == "Door" then
        DemoUseDoor()
    elseif target.floor ~= nil then
        DemoEndTalk()
        gStory.walks = gStory.walks + 1
        DemoWalkTo(target.floor)
    end
end

-- How near the caption's text a click or the cursor counts as on it (fractions of the game area).
local kBandSlack = 0.02

-- A click while a line, a walk or a chore plays is kept (the last one only) and acted on once the story is
-- free, in the scene it was made in; a menu opened meanwhile drops it. `gStory.queued` is that click.
gStory.queued = nil
local function ActWhenFree()
    ThreadStart(function()
        while gStory.queued ~= nil and gStory.busy and not gStory.menu do WaitForNextFrame() end
        local target = gStory.queued
        gStory.queued = nil
        if target ~= nil and not gStory.menu and not gStory.loading and target.scene == gStory.scene then Act(target) end
    end)
end

-- `gStory.clicks` counts the clicks handled, `gStory.walks` the walks the player's clicks started.
gStory.clicks, gStory.walks = 0, 0
function DemoOnClick(event)
    gStory.lastInput = "click"
    gStory.clicks = gStory.clicks + 1
    if gStory.menu or gStory.quitting then return end
    local target = ClickTarget()
    if gStory.busy then
        -- A click on the line being spoken, or on the answers just taken (a double click), hurries nothing
        -- and is no walk: it is dropped.
        local at = ScreenToViewport(CursorGetPos())
        if OnBand(at, CaptionBand(), kBandSlack) or OnBand(at, gStory.answeredBand, kBandSlack) then
            gStory.dropped = (gStory.dropped or 0) + 1
            return
        end
        -- Answers are offered only while the story is free: none is aimed at now.
        target.answer = nil
        local waiting = gStory.queued ~= nil
        gStory.queued = target
        if not waiting then ActWhenFree() end
        return
    end
    Act(target)
end

function DemoOnKey(event)
    gStory.lastInput = "key " .. tostring(event.code)
    -- The game quits once the save still to come is made; until it is, Escape takes the quit back.
    if gStory.quitting then
        if event.code == kEscape and gStory.pending > 0 then TakeBackQuit() end
        return
    end
    if event.code == kEscape then
        DemoToggleMenu()
    elseif kDigits[event.code] ~= nil then
        if gStory.menu then
            DemoMenuChoose(kDigits[event.code])
        elseif gStory.dialog then
            DemoChoose(kDigits[event.code])
        elseif gStory.ended and kDigits[event.code] == 5 and not gStory.busy then
            -- The end caption's own key.
            DemoStartAgain()
        end
    end
end

-- The map is a resource: it outlives the script, which runs again when a game is loaded. Its mappings are
-- made afresh, so every key and click is handled once.
InputMapperClear("demo.imap")
InputMapperAddEvent("demo.imap", kLeftMouse, 0, "DemoOnClick")
InputMapperAddEvent("demo.imap", kEscape, 0, "DemoOnKey")
for code in pairs(kDigits) do
    InputMapperAddEvent("demo.imap", code, 0, "DemoOnKey")
end
InputMapperActivate("demo.imap")

-- ---- The cursor and what is under it -----------------------------------------------------------------
-- The engine draws cursor 0 with the image of the story's state: the arrow; the ring over something to use
-- (an agent with a rollover module: every selectable one, module_selectable.prop); the hourglass while a
-- line, a walk or a chore plays. An image's hot spot, the texel that lies at the pointer, is the cursor's
-- offset: the image's left edge is drawn at the pointer's x plus the offset's x, its top at the pointer's y
-- less the offset's y. Over something to use, its name ("Rollover Text") shows beside the cursor.
local kCursorSize = 32
local kCursors = {
    normal = { texture = "cursor_normal.d3dtx", x = 1, y = 1 },
    select = { texture = "cursor_select.d3dtx", x = 16, y = 16 },
    wait = { texture = "cursor_wait.d3dtx", x = 16, y = 16 },
}
local kNames = {
    english = { Keeper = "Orrin", Key = "Key", Door = "Door", Stairs = "Stairs", Note = "Note" },
    german = { Keeper = "Orrin", Key = "Schl\195\188ssel", Door = "T\195\188r", Stairs = "Treppe", Note = "Zettel" },
}
-- Where the name stands: its left edge this far right of the pointer and its top this far below it, in
-- fractions of the game area.
local kHoverOffset = { x = 0.025, y = 0.02 }
gStory.cursor = ""   -- the cursor's image: "normal", "select" or "wait"
gStory.hover = ""    -- the name beside the cursor ("" when none)
local gRolledOn = nil         -- the agent the cursor lies over, as the rollover callbacks tell
local gNamedScene, gNamedLanguage = nil, nil

-- While a line plays the cursor is not drawn over what is said: over the caption's text (and the answer
-- just taken), nor, in the close view, over the speaker's face in the middle of the picture (where the
-- pointer rests when it has not moved since the game started). `gStory.cursorHidden` says it is hidden.
local kFaceBox = { x = 0.12, y = 0.22 }
local kCursorSlack = 0.04
gStory.cursorHidden = false
local function CoversWhatIsSaid()
    if gLineUp == nil and gStory.answeredBand == nil then return false end
    local at = ScreenToViewport(CursorGetPos())
    if at == nil then return false end
    -- The answer just clicked, until its exchange is over: its first line shows there a frame later.
    if OnBand(at, gStory.answeredBand, kCursorSlack) then return true end
    if gLineUp == nil then return false end
    if OnBand(at, CaptionBand(), kCursorSlack) then return true end
    return gStory.closeUp ~= "" and math.abs(at.x - 0.5) < kFaceBox.x and math.abs(at.y - 0.5) < kFaceBox.y
end

local function ShowCursor()
    local hidden = CoversWhatIsSaid()
    if hidden ~= gStory.cursorHidden then
        CursorHide(hidden)
        gStory.cursorHidden = hidden
    end
    local state = gStory.busy and "wait" or gRolledOn ~= nil and "select" or "normal"
    if gStory.cursor == state then return end
    local look = kCursors[state]
    CursorSetTexture(look.texture)
    CursorSetOffset(-look.x, look.y)
    gStory.cursor = state
end

-- The rollover callbacks run while the frame's cursors are drawn: they change the cursor's image at once
-- (the cursor is drawn next) and leave the scene's agents to the frame step below.
function DemoOnRolledOn(agent)
    gRolledOn = agent
    ShowCursor()
end

function DemoOnRolledOff(agent)
    gRolledOn = nil
    ShowCursor()
end

local function ShowHover(text)
    LabelNames()
    local label = AgentFind(gHoverName)
    if label == nil then return end
    if text ~= gStory.hover then
        AgentSetProperty(label, "Text String", text)
        gStory.hover = text
    end
    if text ~= "" then
        local at = CursorGetPos()
        AgentSetWorldPosFromLogicalScreenPos(label, Vector(at.x + kHoverOffset.x, at.y + kHoverOffset.y, 0), 1.5)
    end
end

-- What the hero holds, as a small mark in the game area's top left corner: the key's name in brass on the
-- hover label's dark backing (a copy of the scene's hover label, made when first needed). `gStory.mark` is
-- the text it shows ("" when she holds nothing). It is placed again only when its text, the scene or the
-- window's shape changed.
local kMarkAt = { x = 0.02, y = 0.03 }
gStory.mark = ""
local gMarkScene, gMarkAspect, gMarkText, gMarkView = nil, nil, nil, nil
local function ShowMark()
    -- Once the key has opened the door it is of no more use: the mark goes.
    local held = DemoHas("key") and gStory.scene == "room" and gStory.door == "closed"
    local text = held and (kNames[gStory.language] or kNames.english).Key or ""
    local aspect = RenderGetAspectRatio()
    if text == gMarkText and gStory.scene == gMarkScene and aspect == gMarkAspect and gStory.view == gMarkView then
        return
    end
    LabelNames()
    local mark = AgentFind(gMarkName)
    if mark == nil and text ~= "" then
        local hover = AgentFind(gHoverName)
        if hover == nil then return end
        mark = AgentDuplicate(gMarkName, hover, false, false, true)
        if mark == nil then return end
    end
    gMarkText, gMarkScene, gMarkAspect, gMarkView = text, gStory.scene, aspect, gStory.view
    gStory.mark = text
    if mark == nil then return end
    AgentSetProperty(mark, "Text String", text ~= "" and (kHighlight .. text) or "")
    if text ~= "" then
        AgentSetWorldPosFromLogicalScreenPos(mark, Vector(kMarkAt.x, kMarkAt.y, 0), 1.5)
    end
end

-- Every frame: the image and the name for the story's state.
function DemoUpdateCursor()
    if gStory.scene ~= gNamedScene or gStory.language ~= gNamedLanguage then
        -- A scene just opened (its agents are new: the one rolled onto is gone) or the language changed.
        if gStory.scene ~= gNamedScene then
            gRolledOn = nil
            gStory.hover = ""
            RolloverResetStatus()
        end
        gNamedScene, gNamedLanguage = gStory.scene, gStory.language
        for agentName, text in pairs(kNames[gStory.language] or kNames.english) do
            local agent = AgentFind(agentName)
            if agent ~= nil then AgentSetProperty(agent, "Rollover Text", text) end
        end
    end
    ShowCursor()
    ShowMark()
    if gStory.dialog then HighlightAnswer() end
    local name = gRolledOn ~= nil and RolloverGetText(gRolledOn) or nil
    ShowHover((name ~= nil and not gStory.busy and not gStory.menu) and name or "")
end

CursorSetSize(kCursorSize)
ShowCursor()
CursorHide(false)
RolloverSetRolledOnCallback("DemoOnRolledOn")
RolloverSetRolledOffCallback("DemoOnRolledOff")
ThreadStart(function()
    while true do
        DemoUpdateCursor()
        WaitForNextFrame()
    end
end)

-- ---- Start, or a loaded game --------------------------------------------------------------------------
-- The post-effect path (render quality level below 7): the room's sun casts its shadows only there.
RenderSetCurQualityLevel(1)
SoundLoadEventBank("DemoGame.bank")
-- A load taken before the music started (its bank still coming in) brings the saved story's own music: this
-- one is not started while the load is on its way (it once started then and played on under the loaded
-- story's, two musics at once, past full scale).
ThreadStart(function()
    for _ = 1, 300 do
        HoldWhileLoading()
        gStory.music = SoundPlayEventByName("/Music/Theme")
        if gStory.music ~= nil then
            -- The controller keeps the event's clock: without looping it would end the music after one pass.
            ControllerSetLooping(gStory.music, true)
            return
        end
        WaitForNextFrame()
    end
end)

-- The language the player chose last (a preference), English the first time; its set brings its lines in.
DemoSetLanguage(LangGetCurLanguage() ~= "" and LangGetCurLanguage() or "english")
KeepRule()
local logic = Logic()
local savedScene = logic ~= nil and PropertyGet(logic, "Demo Scene") or nil
if savedScene == "room" or savedScene == "hall" then
    -- A loaded game: everything the save kept.
    local items = PropertyGet(logic, "Demo Inventory") or ""
    for item in string.gmatch(items, "[^,]+") do gStory.inventory[#gStory.inventory + 1] = item end
    gStory.helped = PropertyGet(logic, "Demo Helped") == true
    gStory.greeted = PropertyGet(logic, "Demo Greeted") == true
    gStory.noteRead = PropertyGet(logic, "Demo Note") == true
    gStory.ended = PropertyGet(logic, "Demo Ended") == true
    gStory.loaded = true
    gStory.announceLoad = true
    local x, z = PropertyGet(logic, "Demo Hero X"), PropertyGet(logic, "Demo Hero Z")
    if x ~= nil and z ~= nil then gStory.pendingHeroAt = Vector(x, 0, z) end
    SceneOpen(savedScene .. ".scene")
else
    SceneOpen("room.scene")
end
