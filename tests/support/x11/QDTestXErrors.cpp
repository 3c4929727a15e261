/*
 * Probes the display with a short-lived connection, and swaps Xlib's fatal protocol error handler
 * for one that prints the error and lets the program continue.
 */
#include "QDTestXErrors.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace quendra::test {

namespace {

int reportXError(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    ::XGetErrorText(display, event->error_code, text, static_cast<int>(sizeof(text)));
    std::fprintf(stderr, "X error ignored, as the program ignores it: %s (request %d, resource 0x%lx)\n", text,
                 static_cast<int>(event->request_code), static_cast<unsigned long>(event->resourceid));
    // Xlib ignores this value; returning at all is what keeps the process running.
    return 0;
}

} // namespace

bool displayAnswers(const char** problem)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        *problem = "no X display: DISPLAY is not set (run the tests through scripts/test, which starts Xvfb)";
        return false;
    }
    Display* display = ::XOpenDisplay(name);
    if (display == nullptr) {
        *problem = "the X display named by DISPLAY does not answer (run the tests through scripts/test, which "
                   "starts Xvfb)";
        return false;
    }
    ::XCloseDisplay(display);
    return true;
}

// The handler is process-wide, so it covers every Xlib connection; the previous one is not kept.
void installTolerantXErrorHandler() { ::XSetErrorHandler(reportXError); }

} // namespace quendra::test
