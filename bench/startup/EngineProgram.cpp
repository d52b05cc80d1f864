// A program that links the whole engine and does nothing: what it costs to start is what the engine's
// static initialisation costs on top of a plain program (bench/Startup.cpp).
int main() {
    return 0;
}
