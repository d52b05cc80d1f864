-- A sign shows a notice a page at a time, then the words a guard calls out, through the text, controller
-- and subtitle functions alone. The script sets the sign's text, gives it a script text controller that
-- reveals the text over four seconds, turns to the second page at once and waits for the controller to
-- end; then, when the guard's line shows, it puts the line on the sign and binds the line to it, so that the
-- sign reveals the line as it is spoken. The test runs it as a script thread, frame by frame, and looks at
-- the sign as it goes: "stage" tells it what the script has done so far.

stage = "start"
sign = AgentFind("Sign")

TextSet(sign, "one\ntwo\nthree\nfour")
WaitForNextFrame()  -- the sign takes its new text with the frame's property changes
pages = TextGetNumPages(sign)
local reveal = TextCreatePlaybackController(sign)
ControllerSetLength(reveal, 4.75)
ControllerPlay(reveal)
WaitForNextFrame()
firstPage = TextGetCurPage(sign)
advanced = TextAdvancePage(sign)
stage = "advanced"
ControllerWait(reveal)
stage = "read"
WaitForNextFrame()

-- The guard's line: shown on the sign while it plays.
function OnLineShown(id)
    TextSet(sign, SubtitleGetText(id))
    SubtitleBindDisplayAgent(id, sign)
    shownLine = id
end
SubtitleSetCreateCallback("OnLineShown")
stage = "speaking"
ChorePlayAndWait("sign_line")
stage = "spoke"
