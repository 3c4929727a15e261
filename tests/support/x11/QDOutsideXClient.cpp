/*
 * Both calls share one Xlib connection separate from the test program's own, opened by the
 * constructor, and need isOpen() to hold first.
 */
#include "QDOutsideXClient.h"

#include <X11/Xlib.h>

namespace quendra::test {

QDOutsideXClient::QDOutsideXClient() : display_(::XOpenDisplay(nullptr)) {}

QDOutsideXClient::~QDOutsideXClient()
{
    if (display_ != nullptr)
        ::XCloseDisplay(display_);
}

// XSync waits for the server to process the request, not for a window manager to act on it.
void QDOutsideXClient::moveResize(unsigned long window, const Rect& rect)
{
    ::XMoveResizeWindow(display_, window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                        static_cast<unsigned>(rect.height));
    ::XSync(display_, False);
}

QDOutsideXClient::Rect QDOutsideXClient::rectOf(unsigned long window)
{
    Window root = 0;
    Window child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (::XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    // x and y are relative to the parent, perhaps a window manager's frame, so the window's origin
    // is translated to root coordinates.
    int rootX = 0, rootY = 0;
    if (::XTranslateCoordinates(display_, window, root, 0, 0, &rootX, &rootY, &child) == 0)
        return {};
    return {rootX, rootY, static_cast<int>(width), static_cast<int>(height)};
}

} // namespace quendra::test
