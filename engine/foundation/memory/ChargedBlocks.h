#pragma once

#include <cstdint>

// Blocks of the general heap that are charged to someone else's budget (the scripts': everything the engine
// allocates while a script's call into it runs). While a thread charges, every block it takes from the
// general heap (any form of operator new, MacHeap's allocations, aligned ones, reallocations) is a charged
// block: it lives in one reserved span of addresses and its usable size is counted in GetBytes until it is
// freed, by any thread, with any form of delete or MacHeap::Free. A release knows a charged block by its
// address alone, so the release path of every other block costs one comparison.
//
// The span holds 32 GiB of addresses, far more than the highest script budget: it is committed only as it
// is used. Requests up to about 1 GiB come from regions of 2 GiB slices, whose memory once used stays mapped
// for reuse; a larger request takes whole slices, handed back to the system when it is freed. A charged
// request the span cannot serve (past 32 GiB, or when it could not be reserved) becomes an ordinary block,
// uncharged.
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
