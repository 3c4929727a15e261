// Main of every interface test: JUCE's GUI is started once for the process and stays up while the
// tests run; each test's HOME is a fresh folder under one temporary root that is removed at the end.
#include "QDInterfaceTest.h"

#include "QDInterfaceLibGlobals.h"
#include "QDTestXErrors.h"

#include <cstdlib>
#include <unistd.h>
#include <iostream>

namespace quendra::test {

namespace {

juce::File& temporaryRoot()
{
    static juce::File root;
    return root;
}

} // namespace

void QDInterfaceTest::SetUp()
{
    // A name of its own for every test: a writer the previous test left running (a settings save, a
    // font cache) may still create files below the previous HOME while this one is made.
    static int tests = 0;
    home_ = temporaryRoot().getChildFile("home" + juce::String(++tests));
    const juce::Result made = home_.createDirectory();
    ASSERT_TRUE(made.wasOk()) << home_.getFullPathName() << ": " << made.getErrorMessage();
    ::setenv("HOME", home_.getFullPathName().toRawUTF8(), 1);
}

void QDInterfaceTest::TearDown()
{
    pumpMessages(0);
    home_.deleteRecursively();
}

void QDInterfaceTest::pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool QDInterfaceTest::pumpUntil(const std::function<bool()>& condition, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMilliseconds);
    while (!condition()) {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages(10);
    }
    return true;
}

bool QDInterfaceTest::pumpUntilSteady(const std::function<bool()>& condition, int holdMilliseconds, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMilliseconds);
    for (;;) {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end || !pumpUntil(condition, static_cast<int>(end - now)))
            return false;
        pumpMessages(holdMilliseconds);
        if (condition())
            return true;
    }
}

juce::Image QDInterfaceTest::snapshot(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

juce::File QDInterfaceTest::writeScreenshot(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(QD_SCREENSHOT_DIR);
    folder.createDirectory();
    const juce::File file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (stream.openedOk())
        png.writeImageToStream(image, stream);
    return file;
}

bool QDInterfaceTest::near(juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance
        && std::abs(actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs(actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs(actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

} // namespace quendra::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* problem = nullptr; !quendra::test::displayAnswers(&problem)) {
        std::cerr << "interface tests need an X display: " << problem << " (DISPLAY=\""
                  << (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "") << "\")\n";
        return 1;
    }
    // Settings go where JUCE puts the user's application data: below HOME, never an inherited folder.
    ::unsetenv("XDG_CONFIG_HOME");
    auto& root = quendra::test::temporaryRoot();
    // One root per process: interface tests run in parallel on the same display.
    root = juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getNonexistentChildFile("qd_ui_test_" + juce::String(static_cast<int>(::getpid())), "", false);
    root.createDirectory();
    quendra::test::installTolerantXErrorHandler();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
        quendra::QDInterfaceLibGlobals::releaseInstance();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    }
    root.deleteRecursively();
    return result;
}
