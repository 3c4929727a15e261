/*
 * Shows the program's boxes, menus and file choosers through JUCE and hands links to the desktop's
 * opener. The warnings and the button questions first ask boxesCanShow, so without a display a
 * question gets its refusing answer (false or -1) rather than a wait for a click. Every chooser
 * starts from startLocation and turns a cancelled dialog into an empty result. openInBrowser
 * builds the argument vector and passes it to launcher_, which the default constructor sets to
 * launch; launch then runs the program and judges its exit status.
 */
#include "QDDesktopServices.h"

#include "QDLookAndFeel.h"
#include "QDOkCancelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace quendra {

namespace {

// A box needs a screen to sit on: a plug-in scanned or run without a display has none, and the framework's
// boxes would fail there. The warning is then written to the error output instead.
bool boxesCanShow(const juce::String& title, const juce::String& message)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;
    std::fprintf(stderr, "Velmora: %s: %s\n", title.toRawUTF8(), message.toRawUTF8());
    return false;
}

} // namespace

QDDesktopServices::QDDesktopServices() : launcher_(&QDDesktopServices::launch) {}

QDDesktopServices::QDDesktopServices(Launcher launcher) : launcher_(std::move(launcher)) {}

void QDDesktopServices::showWarning(const juce::String& title, const juce::String& message)
{
    if (!boxesCanShow(title, message))
        return;
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

void QDDesktopServices::showWarningAsync(const juce::String& title, const juce::String& message)
{
    if (!boxesCanShow(title, message))
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

bool QDDesktopServices::askOkCancel(const juce::String& title, const juce::String& message)
{
    if (!boxesCanShow(title, message))
        return false;
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, "OK", "Cancel");
}

bool QDDesktopServices::askYesNo(const juce::String& title, const juce::String& message)
{
    if (!boxesCanShow(title, message))
        return false;
    // The two-button box is the one of askOkCancel with other labels: true means the first button,
    // and Escape or "No" both give false.
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message, "Yes", "No");
}

int QDDesktopServices::askChoice(const juce::String& title, const juce::String& message,
                                 const juce::StringArray& buttons)
{
    if (!boxesCanShow(title, message))
        return -1;
    juce::AlertWindow box(title, message, juce::MessageBoxIconType::QuestionIcon);
    // Ids start at 1 because the modal loop answers 0 for a box dismissed without a button. With
    // three buttons the second answers 2, which becomes index 1; a dismissal becomes -1, the same
    // as without a display.
    for (int i = 0; i < buttons.size(); ++i)
        box.addButton(buttons[i], i + 1);
    return box.runModalLoop() - 1;
}

bool QDDesktopServices::askPassword(const juce::String& title, juce::Component* centreOn, juce::String& password)
{
    // The field and the frame live on this stack frame and the dialog does not own them, so the
    // modal loop must end before they go out of scope.
    juce::TextEditor field;
    field.setPasswordCharacter(static_cast<juce::juce_wchar>(0x25CF));
    // Cancel first and OK third: OK answers 2, Cancel 0.
    QDOkCancelComponent frame("Cancel", "", "OK");
    frame.setSize(250, 55);
    frame.setContentComponent(&field);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.content.setNonOwned(&frame);
    options.componentToCentreAround = centreOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    const juce::Colour background = centreOn != nullptr
        ? centreOn->findColour(QDLookAndFeel::panelBackgroundUpperColorId, true)
        : juce::Colours::darkgrey;
    options.dialogBackgroundColour = background.withAlpha(0.4f);
    field.grabKeyboardFocus();
    // Only the OK button's positive answer reaches the assignment; on any other way out the
    // caller's password keeps its old text.
    if (options.runModal() <= 0)
        return false;
    password = field.getText();
    return true;
}

int QDDesktopServices::showMenu(const juce::PopupMenu& menu)
{
    // show() is not a const method, so the menu is copied; it answers the chosen item's id, or 0
    // when the menu is dismissed.
    juce::PopupMenu shown(menu);
    return shown.show();
}

void QDDesktopServices::revealFile(const juce::File& file) { file.revealToUser(); }

juce::File QDDesktopServices::startLocation(const juce::File& initial)
{
    // A file that does not exist yet is kept when its folder does, which lets a save dialog start
    // with a new name.
    if (initial != juce::File() && (initial.exists() || initial.getParentDirectory().isDirectory()))
        return initial;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File QDDesktopServices::chooseFolder(const juce::String& title, const juce::File& initial)
{
    juce::FileChooser chooser(title, startLocation(initial));
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File QDDesktopServices::chooseFileToOpen(const juce::String& title, const juce::File& initial,
                                               const juce::String& patterns)
{
    juce::FileChooser chooser(title, startLocation(initial), patterns);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::Array<juce::File> QDDesktopServices::chooseFilesToOpen(const juce::String& title, const juce::File& initial,
                                                             const juce::String& patterns)
{
    juce::FileChooser chooser(title, startLocation(initial), patterns);
    return chooser.browseForMultipleFilesToOpen() ? chooser.getResults() : juce::Array<juce::File>();
}

juce::File QDDesktopServices::chooseFileToSave(const juce::String& title, const juce::File& initial,
                                               const juce::String& patterns)
{
    juce::FileChooser chooser(title, startLocation(initial), patterns);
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

bool QDDesktopServices::launch(const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;
    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.emplace_back(argument.toStdString());
    // argv points into the strings of texts, so texts must be complete before the first pointer is
    // taken: a later growth would move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLaunchWaitMs);
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll: 0 while the child runs, its pid once it has ended and been
        // reaped, negative when there is no child to wait for.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread outlives this call, so it takes the pid by value.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace quendra
