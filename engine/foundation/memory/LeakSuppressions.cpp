// The leak check's suppressions for every program that links the engine, in the builds with the address
// sanitizer: leaks of the libraries the engine uses that the engine cannot mend, each named by the library
// function that keeps the block. A program adds its own through the hook `vhProgramLeakSuppressions` (the
// test programs: the system libraries SDL loads), which it defines when it has any.
//
// libvorbis keeps a stream's information when its headers are bad: libsndfile's Ogg Vorbis open starts it
// with vorbis_info_init and does not clear it when a file is cut inside its headers, which a damaged sound of
// a game or an artist is (audio/runtime/Decode.cpp refuses such a file rightly).

// Referenced by the engine's link options in the sanitized builds so that this file is part of every
// executable that links the engine library.
extern "C" {
extern const int vhLeakSuppressionsLinked;
const int vhLeakSuppressionsLinked = 1;
}

#if defined(__SANITIZE_ADDRESS__)
#define VH_LEAK_SUPPRESSIONS_WANTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_LEAK_SUPPRESSIONS_WANTED 1
#endif
#endif

#ifdef VH_LEAK_SUPPRESSIONS_WANTED
#include <string>

extern "C" {
__attribute__((weak)) const char* vhProgramLeakSuppressions();

const char* __lsan_default_suppressions() {
    static const std::string list = [] {
        std::string all = "leak:vorbis_info_init\n";
        if (vhProgramLeakSuppressions) all += vhProgramLeakSuppressions();
        return all;
    }();
    return list.c_str();
}
}
#undef VH_LEAK_SUPPRESSIONS_WANTED
#endif
