#include "render/GLEntryPoints.h"

#include <cstring>
#include <type_traits>

namespace {

// Calls whatever libepoxy's pointer holds at the time of the call: libepoxy replaces its first pointer (a
// resolver) by the driver's function on first use, so the pointer is read at each call, never copied.
template <auto& EpoxyPointer, typename Signature = std::remove_reference_t<decltype(EpoxyPointer)>>
struct EpoxyForward;

template <auto& EpoxyPointer, typename Result, typename... Args>
struct EpoxyForward<EpoxyPointer, Result (*)(Args...)> {
    static Result Call(Args... args) { return EpoxyPointer(args...); }
};

constexpr GLEntryPoints MakeEpoxyTable() {
    GLEntryPoints table;
#define VH_GL_ENTRY_FILL(name) table.name = &EpoxyForward<epoxy_gl##name>::Call;
    VH_GL_ENTRY_POINTS(VH_GL_ENTRY_FILL)
#undef VH_GL_ENTRY_FILL
    return table;
}

const char* const kGLEntryPointNames[] = {
#define VH_GL_ENTRY_NAME(name) "gl" #name,
    VH_GL_ENTRY_POINTS(VH_GL_ENTRY_NAME)
#undef VH_GL_ENTRY_NAME
};

}  // namespace

// Both hold only addresses of functions: constant-initialised, usable before any constructor runs.
constinit const GLEntryPoints kEpoxyTable = MakeEpoxyTable();
constinit GLEntryPoints gGL = MakeEpoxyTable();

const GLEntryPoints& GLEntryPointsFromEpoxy() {
    return kEpoxyTable;
}

void GLEntryPointsTakeResolved() {
    if (std::memcmp(&gGL, &kEpoxyTable, sizeof gGL) != 0) return;
#define VH_GL_ENTRY_RESOLVED(name) gGL.name = epoxy_gl##name;
    VH_GL_ENTRY_POINTS(VH_GL_ENTRY_RESOLVED)
#undef VH_GL_ENTRY_RESOLVED
}

const char* GLEntryPointName(GLEntryPointId id) {
    auto index = static_cast<unsigned>(id);
    return index < static_cast<unsigned>(GLEntryPointId::Count) ? kGLEntryPointNames[index] : "";
}
