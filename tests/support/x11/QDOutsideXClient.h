// A second client of the test's X display: it moves a window as the user, through the window manager,
// would, and reads where the server has it, while the test program's own event loop has not yet
// heard of the move.
#pragma once

struct _XDisplay;

namespace quendra::test {

class QDOutsideXClient {
public:
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    QDOutsideXClient();
    ~QDOutsideXClient();
    QDOutsideXClient(const QDOutsideXClient&) = delete;
    QDOutsideXClient& operator=(const QDOutsideXClient&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // Asks for the window's new place and size; the window manager carries it out in its own time.
    void moveResize(unsigned long window, const Rect& rect);
    // The window's rectangle on the screen as the server has it now.
    Rect rectOf(unsigned long window);

private:
    _XDisplay* display_ = nullptr;
};

} // namespace quendra::test
