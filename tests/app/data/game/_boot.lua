-- Reached only when the platform object, the resource framer, this folder's descriptor and its shipped
-- location all worked; ends the shell's run with exit status 0.
EngineQuit()
