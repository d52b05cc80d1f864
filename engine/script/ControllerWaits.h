#pragma once

struct lua_State;
class PlaybackController;

// Script threads waiting for playback controllers. A controller (animation floor) cannot know script
// threads, so each waited-on controller gets a wait source here: it holds the controller while threads
// wait, listens to its end and completed callbacks and ends every waiting thread's wait at once at the
// first of them: the playback's end (also of a controller that holds there), or its completion without an
// end (a fade out to nothing). The thread resumes from inside the controller's update, before the frame's
// script-thread update. A stop wakes nobody.
// Main thread only.
namespace ControllerWaits {

// For a script function that plays and waits: `return ControllerWaits::Wait(L, controller);`. A null
// controller waits for nothing; outside a script thread the call is reported and returns at once. The
// `kept` values on top of the stack are the function's first results once the wait is over.
int Wait(lua_State* L, PlaybackController* controller, int kept = 0);

// The number of controllers that have waiting threads (tests).
int CountWaitedControllers();

}  // namespace ControllerWaits
