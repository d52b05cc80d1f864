#pragma once

#include <atomic>
#include <cstdint>

class HandleObjectInfo;

// What stays loaded because a script asked for it. A load made while the main thread charges (inside a
// script's run, ChargedBlocks) is the cache's, not a charge of the script's budget, but it is measured (the
// bytes the load left allocated on the main thread, loads nested in it aside) and kept in this list (its
// records carry HandleObjectInfo::eScriptAsked; a record's destruction takes it out). The list's measure is bounded: past the bound (the script memory
// budget, which the script runtime sets), the least recently used of its objects that may be unloaded are
// unloaded, at the door of the next script call (ScriptLimits::AdmitCall), until the measure is back to
// three quarters of the bound. An object unloaded by anyone else leaves the list's measure at that point.
// Main thread only, except Forget.
class ScriptAskedLoads {
public:
    // The bound; 0 (the start) bounds nothing.
    static void SetBound(int64_t bytes);
    static int64_t GetBound();
    // The measure of the objects in the list (those found unloaded since the last check included).
    static int64_t GetBytes();
    static int GetCount();

    // Around a load: the bytes the load leaves allocated on this thread, less those of loads nested in it.
    class Measure {
    public:
        Measure();
        int64_t Bytes() const;

    private:
        int64_t mThreadBytes;
        int64_t mNestedBytes;
    };
    // A load a script asked for, of `bytes`: the record joins the list (or, reloaded, takes its new measure).
    static void Note(HandleObjectInfo* info, int64_t bytes);
    // A record of the list is destroyed (any thread).
    static void Forget(HandleObjectInfo* info);
    // Unloads past the bound (see above); cheap when within it.
    static void KeepWithinBound() {
        if (sBound > 0 && sBytes.load(std::memory_order_relaxed) > sBound) Reclaim();
    }
    // Empties the list (tests).
    static void Clear();

    // Called after a load a script asked for has installed its object (the script runtime measures a
    // property set's values there, so that a set read again keeps the measure its bound judges).
    using LoadedHook = void (*)(HandleObjectInfo* info);
    static void SetLoadedHook(LoadedHook hook);

private:
    static void Reclaim();
    static inline std::atomic<int64_t> sBytes{0};
    static inline int64_t sBound = 0;
};
