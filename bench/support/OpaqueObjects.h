#pragma once
// Objects behind an interface whose kinds the calling file cannot see, as in a program whose kinds live in
// files of their own. A loop over them makes the virtual call it is written with: where the only derived
// kind is defined beside the loop, the compiler compares the table slot with that kind's function and runs
// its body in line instead, which no program with several kinds gets.
#include <memory>

namespace vhbench {

struct Updatable {
    virtual ~Updatable();
    virtual void Update() = 0;
};

// An object whose Update adds one to a counter of its own.
std::unique_ptr<Updatable> MakeCounter();

}  // namespace vhbench
