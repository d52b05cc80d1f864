// The X11 headers' global names (Window, Cursor, ...) clash with the engine's: this file is compiled alone
// and includes nothing of the engine.
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

// Xlib calls this on whichever thread first finds the connection gone (often the render thread, in the
// middle of a frame), and ends the process with exit() when it returns: the static objects would then be
// destroyed under the threads still using them. The process ends here instead, at once and with one line.
int EndOnLostConnection(Display*) {
    static const char kLine[] = "vornholm: the connection to the X server was lost; ending the process\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
}

}  // namespace

void X11_EndProcessOnLostConnection() { XSetIOErrorHandler(&EndOnLostConnection); }
