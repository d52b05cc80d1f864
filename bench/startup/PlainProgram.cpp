// A plain C++ program that loads the same shared libraries as the program linking the engine (every library
// that program needs directly, bench/CMakeLists.txt) and does nothing else: the baseline of bench/Startup.cpp.
// Loading SDL2, the network and TLS libraries and everything they depend on is most of what starting either
// program costs; with it on both sides, the comparison shows what the engine's own code and static
// initialisation add. The program touches one function of each library, so that a linker that drops unused
// libraries (--as-needed) keeps them, and calls none: the engine's program calls none of them at start-up
// either.
#include <SDL_version.h>
#include <X11/Xlib.h>
#include <curl/curl.h>
#include <epoxy/gl.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <sndfile.h>
#include <speex/speex.h>
#include <yajl/yajl_parse.h>

#include <lua.hpp>
#include <string>
#include <vector>

namespace {
// The addresses of one function of each library, read through a volatile so that nothing folds them away.
void* const volatile kLibraryFunctions[] = {
    reinterpret_cast<void*>(&SDL_GetVersion),
    reinterpret_cast<void*>(&lua_newstate),
    reinterpret_cast<void*>(&yajl_alloc),
    reinterpret_cast<void*>(&libdeflate_alloc_compressor),
    reinterpret_cast<void*>(&XOpenDisplay),
    reinterpret_cast<void*>(&sf_open),
    reinterpret_cast<void*>(&speex_bits_init),
    reinterpret_cast<void*>(&epoxy_gl_version),
    reinterpret_cast<void*>(&curl_easy_init),
    reinterpret_cast<void*>(&EVP_MD_CTX_new),
};
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    int missing = 0;
    for (void* function : kLibraryFunctions) missing += function == nullptr ? 1 : 0;
    return static_cast<int>(args.size()) - argc + missing;
}
