#pragma once

// The engine's outward interface: plain functions that shells and hosts call to start, step and stop the
// engine, pass window-mode requests to the render device, forward platform window messages, queue a
// script call and carry the reset flag and code across a restart. All run on the main thread except
// GameEngine_QueueLuaCall, which any thread may call. Results of 0 carry nothing.

// Runs GameEngine::Initialize with the command line and schedules "_boot.lua" for the next script
// update. The three further pointers are not used.
int GameEngine_Start(const char* commandLine, void* unused1, void* unused2, void* unused3);
// One frame unless the game loop is suspended; then, in every case, the platform's per-frame update.
int GameEngine_Loop();
// Shuts scenes down, then the engine.
int GameEngine_Stop();
int GameEngine_SuspendGameLoop(bool suspend);
int GameEngine_RequestQuit();
int GameEngine_RequestedQuit();
// The "Windowed" preference through the render device.
int GameEngine_GetWindowed();
int GameEngine_ToggleWindowed(bool store);
// Marks the render device for re-creation at the next render call.
int GameEngine_ReInitializeDevice();
int GameEngine_RenderThreadFinish();
int GameEngine_ResizeWindow();
// Write the render device's window or full-screen size (width, height); a null pointer is skipped.
int GameEngine_GetWindowSize(float* width, float* height);
int GameEngine_GetFullScreenSize(float* width, float* height);
// The game window's answer to a platform message; 0 when no game window exists.
int GameEngine_Event(int message, int param1, int param2, int param3);
// Queues a call of the named script function with the argument as one string (null texts count as
// empty); the script update runs it on the main thread. Safe on any thread.
int GameEngine_QueueLuaCall(const char* function, const char* argument);
int GameEngine_GetReset();
int GameEngine_SetReset(bool reset);
unsigned int GameEngine_GetResetCode();
int GameEngine_SetResetCode(int code);
// Stores the executable name (empty for null).
int GameEngine_SetExeFile(const char* name);
int GameEngine_InitializeCrashHandlers();
// Records a build-version text: ignored when null or empty, when it does not fit the 1024-byte list, when
// the list holds 64 texts or when the same text is there already.
void GameEngine_AddBuildVersionInfo(const char* text);
// The null-terminated list of build-version texts; stores their count through `count` when not null.
const char** GameEngine_GetBuildVersionInfo(int* count);
