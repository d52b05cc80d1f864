#pragma once

// The key of the script keyed hash (PennantHashString): 64 characters, each a hexadecimal digit, used as
// the 64 key bytes as they stand. A built-in default serves until a setting replaces it. The key is a
// secret: nothing logs it.
namespace ScriptHashKey {
// Replaces the key; false (and the key unchanged) unless the text is exactly 64 hexadecimal digits.
bool Set(const char* key);
// Back to the built-in default.
void Reset();
// The 64 key characters (not NUL-terminated).
const char* Get();
}  // namespace ScriptHashKey
