// The desktop's services on Linux: JUCE's modal message boxes and file choosers, and links opened by
// the desktop's opener (xdg-open) started with an argument vector, never through a shell, so no text
// of the address is ever interpreted as a command; an opener that fails is reported as a failure.
// Every link of the program (help pages, named links, slides) is opened here.
#pragma once

#include "QDPlatformServices.h"

#include <functional>

namespace quendra {

class QDDesktopServices : public QDPlatformServices {
public:
    // Starts a program from an argument vector (argv[0] is looked up in PATH); true when it succeeded.
    using Launcher = std::function<bool(const juce::StringArray& arguments)>;

    QDDesktopServices();
    // With a launcher of the caller's (tests record the argument vector instead of starting anything).
    explicit QDDesktopServices(Launcher launcher);

    void showWarning(const juce::String& title, const juce::String& message) override;
    void showWarningAsync(const juce::String& title, const juce::String& message) override;
    bool askOkCancel(const juce::String& title, const juce::String& message) override;
    bool askYesNo(const juce::String& title, const juce::String& message) override;
    bool askPassword(const juce::String& title, juce::Component* centreOn, juce::String& password) override;
    int askChoice(const juce::String& title, const juce::String& message, const juce::StringArray& buttons) override;
    int showMenu(const juce::PopupMenu& menu) override;
    void revealFile(const juce::File& file) override;
    juce::File chooseFolder(const juce::String& title, const juce::File& initial) override;
    juce::File chooseFileToOpen(const juce::String& title, const juce::File& initial,
                                const juce::String& patterns) override;
    juce::Array<juce::File> chooseFilesToOpen(const juce::String& title, const juce::File& initial,
                                              const juce::String& patterns) override;
    juce::File chooseFileToSave(const juce::String& title, const juce::File& initial,
                                const juce::String& patterns) override;
    // Refuses what `isOpenableAddress` refuses; else runs "xdg-open <address>" with the address as one
    // argument (a local path as a file URL); false when the opener fails.
    bool openInBrowser(const juce::String& address) override;

    // Starts the program without a shell and waits up to kLaunchWaitMs for it to end. True when it
    // ended with status 0, or still runs then (an opener that stays with the browser; its exit is then
    // collected in the background so it leaves no zombie); false when it could not be started or ended
    // with another status or a signal.
    static bool launch(const juce::StringArray& arguments);
    // Where a file chooser opens: the given file or folder when it or its folder exists, else the user's
    // home folder (never the process's working folder, which a desktop launcher leaves anywhere).
    static juce::File startLocation(const juce::File& initial);
    static constexpr int kLaunchWaitMs = 3000;

private:
    Launcher launcher_;
};

} // namespace quendra
