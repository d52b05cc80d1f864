#pragma once

// Registers the typed handles of the resource types that share one registration: for each type, its own
// description first, then that of Handle<type>, in the fixed start-up order. Idempotent. (The start-up
// installer of CreateAnimMixer on these handles comes with the animation mixers.)
void RegisterTypedHandleTypes();
