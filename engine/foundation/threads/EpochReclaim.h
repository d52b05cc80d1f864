#pragma once

#include <atomic>
#include <cstdint>

// Lock-free reading of shared structures that writers replace whole (read-copy-update): a writer
// publishes a new immutable object with an atomic swap and hands the old one to Retire; the old object
// is destroyed once no read section that could have seen it is still open. Readers take no lock and
// write no line another thread writes: entering and leaving the outermost section stores to the calling
// thread's own slot.
//
// Read sections nest and may last as long as the work inside needs (a writer never waits for them; what
// it retired just stays allocated longer). A pointer loaded from a published location inside a section
// stays valid until the outermost section of that thread closes. Any thread may read or retire,
// including threads the engine did not create; the slot of a thread that ended is reused.
//
// Ordering: writers publish with a sequentially consistent exchange (or store) before they retire, the
// reader's slot store is sequentially consistent, and readers load published pointers with
// std::memory_order_seq_cst (a plain load on x86), so a writer that scans the slots after its swap either
// sees the reader's section or the reader sees the new object.

// One thread's published state, on a cache line of its own.
struct alignas(64) EpochThreadSlot {
    // The epoch the thread's outermost open section began in; 0 when it has none open.
    std::atomic<uint64_t> mEpoch{0};
    // Set while a thread owns the slot.
    std::atomic<bool> mbOwned{false};
    // The next slot in the registry (slots are never removed).
    EpochThreadSlot* mpNext = nullptr;
};

class EpochReclaim {
public:
    // A read section for the scope: pointers loaded from published locations meanwhile stay valid.
    class ReadSection {
    public:
        ReadSection() {
            if (tDepth++ == 0) Enter();
        }
        ~ReadSection() {
            if (--tDepth == 0) tpSlot->mEpoch.store(0, std::memory_order_release);
        }
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;
    };

    // Destroys `object` with `destroy` once every read section open now (on any thread) has closed; at
    // once when none is. Then frees whatever else retired earlier no reader can still hold. Takes a leaf
    // lock; `destroy` runs with no lock held, on this or a later retiring thread. Null is ignored.
    static void Retire(void* object, void (*destroy)(void*));
    template <class T>
    static void Retire(T* object) {
        Retire(static_cast<void*>(object), [](void* p) { delete static_cast<T*>(p); });
    }
    // Frees every retired object no open read section can hold; answers how many still wait.
    static int ReclaimRetired();
    // True when the calling thread is inside a read section.
    static bool InReadSection() { return tDepth > 0; }

private:
    friend struct EpochSlotReturn;

    static void Enter() {
        EpochThreadSlot* slot = tpSlot;
        if (!slot) slot = TakeSlot();
        // An exchange rather than a store: it orders the slot before the loads of the section.
        slot->mEpoch.exchange(smEpoch.mNow.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
    }
    static EpochThreadSlot* TakeSlot();

    static constinit thread_local EpochThreadSlot* tpSlot;
    static constinit thread_local int tDepth;
    // Advanced by every retire; never 0. Alone on its line: every section's entry reads it.
    struct alignas(64) Clock {
        std::atomic<uint64_t> mNow{1};
    };
    static constinit Clock smEpoch;
};
