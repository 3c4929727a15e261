// X protocol errors in test programs. Xlib's default handler ends the process on any error, and JUCE
// replaces it only in a standalone application: a test that shows windows under a window manager can
// otherwise die on a harmless race (the manager destroys a frame window while JUCE asks for the tree
// it sat in, and JUCE already treats the failed answer as "no window"). The tests run with the same
// handling as the program: the error is reported on stderr and the call's failure answered as usual.
#pragma once

namespace quendra::test {

// Whether an X client can connect to the display named by DISPLAY; when it cannot, `problem` says why
// in one line. Test programs that show windows check this first, so that a missing or dead display
// fails them at once with that line instead of a crash inside the window system.
bool displayAnswers(const char** problem);

// Installs the handler for the whole process; call before any window is created. Connection losses
// still end the process.
void installTolerantXErrorHandler();

} // namespace quendra::test
