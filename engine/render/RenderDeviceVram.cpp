// The video memory figure of the window system's renderer. Only a GLX context can say: the Mesa renderer
// query reports the renderer's memory in megabytes. Off-screen (EGL) contexts answer 0, "unknown".
// The X11 headers' macros clash with the engine's headers, so the function is declared here (its declaration
// for callers is in render/RenderDevice.h).
#include <epoxy/glx.h>

#include <cstdint>

uint64_t RenderDeviceGL_GetTotalVram();

uint64_t RenderDeviceGL_GetTotalVram() {
    GLXContext context = glXGetCurrentContext();
    Display* display = glXGetCurrentDisplay();
    if (context == nullptr || display == nullptr) return 0;
    int screen = 0;
    if (glXQueryContext(display, context, GLX_SCREEN, &screen) != Success) return 0;
    if (!epoxy_has_glx_extension(display, screen, "GLX_MESA_query_renderer")) return 0;
    unsigned int megabytes = 0;
    if (!glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes)) return 0;
    return static_cast<uint64_t>(megabytes) * 1024u * 1024u;
}
