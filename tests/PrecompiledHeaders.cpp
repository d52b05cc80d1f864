// The source of the target that precompiles the test executables' shared headers (tests/CMakeLists.txt).
