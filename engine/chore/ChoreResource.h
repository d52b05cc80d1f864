#pragma once

// The resource of a chore. So far only what the per-agent clip filters read from it.
class ChoreResource {
public:
    // The agent name (and resource name) with which filters of older chores said "every agent" (or
    // "every resource"). The chore code owns the text; until it provides it, this is null and no name
    // is taken for the marker.
    static const char* const kDeprecatedClipFilterAll;
};
