// Fixture of the interface tests. The test main starts JUCE's GUI once for the process (an X display is
// needed: scripts/test runs the tests under Xvfb); each test gets a fresh empty HOME, so the settings
// store never touches the real one, and helpers to pump the message loop for a bounded time, paint a
// component into an image and write a screenshot to the build folder.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quendra::test {

class QDInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the message loop for the given time.
    static void pumpMessages(int milliseconds);
    // Runs the message loop until the condition holds or the time is up; answers the condition. The
    // default bound is generous: a loaded machine (sanitizer builds, tests in parallel) can take seconds
    // to map a window or start the timer thread, and a passing test never waits for it.
    static bool pumpUntil(const std::function<bool()>& condition, int maxMilliseconds = 10000);
    // Runs the message loop until the condition has held for `holdMilliseconds` on end, within the
    // bound; answers whether it did. For what a window manager decides: a busy manager's answer to an
    // earlier request can arrive late and change the state for a moment.
    static bool pumpUntilSteady(const std::function<bool()>& condition, int holdMilliseconds = 300,
                                int maxMilliseconds = 30000);

    // The component painted into an ARGB image of its own size (scale 1).
    static juce::Image snapshot(juce::Component& component);
    // Writes the image as <build>/screenshots/<name>.png and answers the file.
    static juce::File writeScreenshot(const juce::Image& image, const juce::String& name);

    // Colour of the pixel, and whether it lies within the tolerance (per channel) of the expected one.
    static juce::Colour pixel(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y); }
    static bool near(juce::Colour actual, juce::Colour expected, int tolerance = 2);

    // The fresh HOME of this test.
    juce::File home() const { return home_; }

private:
    juce::File home_;
};

} // namespace quendra::test

// Prints colours as ARGB hex in failure messages.
namespace juce {
inline void PrintTo(const Colour& colour, std::ostream* out) { *out << "0x" << colour.toDisplayString(true); }
} // namespace juce
