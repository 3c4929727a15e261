#include "QDTestXErrors.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace quendra::test {

namespace {

int reportXError(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    ::XGetErrorText(display, event->error_code, text, static_cast<int>(sizeof(text)));
    std::fprintf(stderr, "X error ignored, as the program ignores it: %s (request %d, resource 0x%lx)\n", text,
                 static_cast<int>(event->request_code), static_cast<unsigned long>(event->resourceid));
    return 0;
}

} // namespace

void installTolerantXErrorHandler() { ::XSetErrorHandler(reportXError); }

} // namespace quendra::test
