#pragma once

// The order in which the engine's process-wide objects are constructed before `main`.
//
// Objects are grouped; a group's objects are constructed after every object of the groups before it and
// destroyed (at exit) in the reverse order. docs/static-data.md lists the groups and what each holds. An
// owner defines its static objects beside its own type and marks each definition with its group:
//
//     VH_STATIC_GROUP(11) String Agent::kRuntimeVisibilityKey("Runtime: Visible");
//
// Within one group, objects of one source file are constructed in the order of their definitions; objects
// of different files in one group must not depend on each other. Constants that the compiler can
// initialise (keys, numbers, empty lists of zeros) need no mark: they hold their value before any
// constructor runs.
//
// Groups 2 and 3 are the heap (101) and the memory pools (102); the compiler reserves priorities up to
// 100 for itself.
#define VH_STATIC_PRIORITY(group) (99 + (group))
#define VH_STATIC_GROUP(group) __attribute__((init_priority(VH_STATIC_PRIORITY(group))))

// A step of the ordered construction for a value that is not of class type (the attribute above takes
// only objects of class type): the value is defined constant (zero), and a marked step fills it in.
//
//     uint64_t sBootTime = 0;
//     VH_STATIC_GROUP(4) static StaticStep sReadBootTime([] { sBootTime = TimeStamp::GetCycles(); });
struct StaticStep {
    explicit StaticStep(void (*step)()) { step(); }
};
