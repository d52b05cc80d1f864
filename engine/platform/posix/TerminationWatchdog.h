#pragma once

// SIGTERM and SIGINT for the game shell: the first one asks the game to quit (the shell's loop polls
// Requested) and starts a watchdog thread that ends the process with status 128 + the signal's number if
// it is still running after the bound, whatever its threads are stuck in. A second one while the first is
// pending ends the process at once with that status. The handler only stores the signal and posts a
// semaphore; the thread ends the process with _exit, which runs no exit handlers.
namespace TerminationWatchdog {

// The bound the shell uses: long enough for a normal shutdown under the sanitizers, short enough that a
// player or a service manager sending SIGTERM sees the game end.
constexpr unsigned kDefaultBoundMilliseconds = 5000;

// Installs the handlers of SIGTERM and SIGINT and starts the watchdog thread. Once per process: later
// calls change nothing and answer as the first did. Installed before SDL starts, the handlers are kept
// (SDL installs its own only over the default action).
bool Install(unsigned boundMilliseconds = kDefaultBoundMilliseconds);
// True once a termination signal has come (after Install).
bool Requested();
// The signal that came first, 0 before one did.
int RequestedSignal();

}  // namespace TerminationWatchdog
