-- Rendering is held back for three frames; once it is back, the rock's texture "rock01" is swapped for
-- "moss" and put back a frame later, and the overlay "title" is shown and, a frame later, hidden, through
-- the render, shader and overlay functions alone. The test runs it as a script thread, frame by frame, and
-- checks the mesh and the overlay as it goes: "stage" tells it what the script has done so far.

stage = "start"
waited = 0

RenderDelay(3)
while not RenderIsRendering() do
    waited = waited + 1
    WaitForNextFrame()
end
ShaderSwapTexture("Rock", "rock01", "moss")
stage = "swapped"
WaitForNextFrame()
ShaderRestoreAllTextures("Rock")
stage = "restored"
WaitForNextFrame()

OverlayShow("title", true)
stage = "shown"
WaitForNextFrame()
OverlayShow("title")
stage = "hidden"
