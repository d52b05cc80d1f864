#pragma once

#include "resource/ResourceFramer.h"

// The resource bootstrap: the Lua text the framer runs before the game's descriptors, and the script
// host through which the framer runs it, the descriptors and the assembly on the script manager's state.
class ResourceBootstrap : public ResourceFramer::ScriptHost {
public:
    bool IsRunning() override;
    void Start() override;
    void Stop() override;
    void RunBootstrap() override;
    void RunDescriptor(const String& folder, const String& file, const Symbol& location) override;
    void AssembleResources() override;

    // The bootstrap's source text.
    static const char* GetText();
    // Makes the process's one instance the framer's script host (ScriptManagerRuntime::Install does too).
    static void Install();
};
