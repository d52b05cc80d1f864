#include "core/ScriptRuntime.h"

#include "platform/VHPlatform.h"

ScriptRuntime* ScriptRuntime::spInstance = nullptr;

namespace {

lua_State* InstalledRuntimeThreadState(ScriptThread* thread) {
    ScriptRuntime* runtime = ScriptRuntime::Get();
    return runtime != nullptr ? runtime->GetThreadState(thread) : nullptr;
}

// The platform object sits below the core and reaches script states through this.
[[maybe_unused]] const bool sPlatformHookInstalled =
    (VHPlatform::SetScriptThreadStateHook(&InstalledRuntimeThreadState), true);

}  // namespace
