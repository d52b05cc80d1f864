#pragma once

#include <cstdint>

#include "dialog/DlgObjID.h"

// How often each dialog node or child ran, as the dialog runtime keeps it. The runtime installs its table
// here when it exists; until then every question answers "no count table" (null).
class DlgExecutionCounts {
public:
    class Source {
    public:
        virtual ~Source() = default;
        // The stored count of the object (a shared zero when it has none yet), or null without a table.
        virtual const int32_t* GetExecutionCount(const DlgObjID& id) = 0;
    };

    // Main thread. The source stays the caller's; null removes it.
    static void Install(Source* source) { spSource = source; }
    static const int32_t* GetExecutionCount(const DlgObjID& id) {
        return spSource != nullptr ? spSource->GetExecutionCount(id) : nullptr;
    }

private:
    static constinit inline Source* spSource = nullptr;
};
