#pragma once

#include <cstdint>

#include "dialog/DlgObjID.h"

class PropertySet;

// How often each dialog node or child ran, as the dialog runtime keeps it (read by logic items, reset by
// nodes and children). The runtime (`dialog/runtime/DlgContext.cpp`) installs its table here at static
// initialisation; a program without it answers every question with "no count table" (null).
class DlgExecutionCounts {
public:
    class Source {
    public:
        virtual ~Source() = default;
        // The stored count of the object (a shared zero when it has none yet), or null without a table.
        virtual const int32_t* GetExecutionCount(const DlgObjID& id) = 0;
        // Forgets the object's count in a dialog state set (the runtime's visit-count reset).
        virtual void ClearExecutionCount(PropertySet&, const DlgObjID&) {}
    };

    // Main thread. The source stays the caller's; null removes it.
    static void Install(Source* source) { spSource = source; }
    static Source* Installed() { return spSource; }
    static const int32_t* GetExecutionCount(const DlgObjID& id) {
        return spSource != nullptr ? spSource->GetExecutionCount(id) : nullptr;
    }
    // Nodes and children reset their visit count through here; without a runtime there is none to clear.
    static void ClearExecutionCount(PropertySet& state, const DlgObjID& id) {
        if (spSource != nullptr) spSource->ClearExecutionCount(state, id);
    }

private:
    static constinit inline Source* spSource = nullptr;
};
