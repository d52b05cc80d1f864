#pragma once

// Helpers the engine's start-up and shutdown call from sources of their own.
namespace GameEngineInternal {
// Waits until every pending preference save has completed (its completion run on this, the main thread).
void WaitForPrefsSaves();
// Copies `text` into `out`, cut to at most `capacity - 1` bytes without splitting a UTF-8 character.
void CopyCutAtCharacter(char* out, int capacity, const char* text);
}  // namespace GameEngineInternal
