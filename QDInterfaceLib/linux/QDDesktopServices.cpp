#include "QDDesktopServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace quendra {

QDDesktopServices::QDDesktopServices() : launcher_(&QDDesktopServices::launchDetached) {}

QDDesktopServices::QDDesktopServices(Launcher launcher) : launcher_(std::move(launcher)) {}

void QDDesktopServices::showWarning(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

bool QDDesktopServices::askOkCancel(const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, "OK", "Cancel");
}

bool QDDesktopServices::askYesNo(const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message, "Yes", "No");
}

juce::File QDDesktopServices::chooseFolder(const juce::String& title, const juce::File& initial)
{
    juce::FileChooser chooser(title, initial);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File QDDesktopServices::chooseFileToOpen(const juce::String& title, const juce::File& initial,
                                               const juce::String& patterns)
{
    juce::FileChooser chooser(title, initial, patterns);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::File QDDesktopServices::chooseFileToSave(const juce::String& title, const juce::File& initial,
                                               const juce::String& patterns)
{
    juce::FileChooser chooser(title, initial, patterns);
    return chooser.browseForFileToSave(true) ? chooser.getResult() : juce::File();
}

bool QDDesktopServices::openInBrowser(const juce::String& address)
{
    if (!isOpenableAddress(address))
        return false;
    juce::String target = address;
    if (juce::File::isAbsolutePath(address))
        target = juce::URL(juce::File(address)).toString(false);
    return launcher_ != nullptr && launcher_(juce::StringArray{"xdg-open", target});
}

bool QDDesktopServices::launchDetached(const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;
    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.emplace_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace quendra
