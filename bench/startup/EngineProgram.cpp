// A program that links the whole engine and registers its reflected types as every engine start does
// (Meta::Initialize), then ends: what it costs to start is what the engine's static initialisation and its
// start-up registration cost on top of a plain program (bench/Startup.cpp).
#include "core/MetaInitialize.h"

int main() {
    Meta::Initialize();
    return 0;
}
