#pragma once

#include <cstdint>

// Blocks of the general heap that are charged to someone else's budget (the scripts': everything the engine
// allocates while a script's call into it runs). While a thread charges, every block it takes from the
// general heap (any form of operator new, MacHeap's allocations, aligned ones, reallocations) is a charged
// block: it lives in one reserved span of addresses and its usable size is counted in GetBytes until it is
// freed, by any thread, with any form of delete or MacHeap::Free. A release knows a charged block by its
// address alone, so the release path of every other block costs one comparison.
//
// The span holds 2 GiB. A charged request it cannot serve (past the span, or when it could not be reserved)
// becomes an ordinary block, uncharged. Memory of the span that was used once stays mapped for reuse.
class ChargedBlocks {
public:
    // Usable bytes of all live charged blocks; exact on any thread once the threads that freed them are
    // seen to have done so.
    static int64_t GetBytes();
    // Charged blocks alive now.
    static int64_t GetCount();
    // Whether the calling thread's allocations are charged now.
    static bool IsCharging();
    // Sets whether the calling thread's allocations are charged; returns what it was. Scope does it for a
    // block of code; this is for objects that charge for their own lifetime.
    static bool SetCharging(bool charge);
    // Whether `block` is a charged block.
    static bool IsCharged(const void* block);

    // For as long as it lives, the calling thread's allocations are charged (or, with false, not); the
    // state before it comes back when it ends. Scopes nest.
    class Scope {
    public:
        explicit Scope(bool charge);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool mPrevious;
    };
};
