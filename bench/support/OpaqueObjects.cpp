#include "support/OpaqueObjects.h"

#include <benchmark/benchmark.h>

namespace vhbench {

Updatable::~Updatable() = default;

namespace {
struct Counter final : Updatable {
    void Update() override { benchmark::DoNotOptimize(++count); }
    int count = 0;
};
}  // namespace

std::unique_ptr<Updatable> MakeCounter() { return std::make_unique<Counter>(); }

}  // namespace vhbench
