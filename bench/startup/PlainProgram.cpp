// A plain C++ program that uses the standard library and does nothing else: the baseline of
// bench/Startup.cpp.
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return static_cast<int>(args.size()) - argc;
}
