// The one seam between the interface and the desktop: message boxes, file and folder choosers, and
// opening a link or a help page in the user's browser. Interface code reaches them only through
// `QDPlatformServices::get()`; tests install a replacement that records the calls and answers without
// a modal loop or a browser. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

namespace juce {
class Component;
class PopupMenu;
} // namespace juce

namespace quendra {

class QDPlatformServices {
public:
    virtual ~QDPlatformServices() = default;

    // The services in force: the installed replacement, else the desktop's.
    static QDPlatformServices& get();
    // Installs a replacement (not owned); null restores the desktop's.
    static void setInstance(QDPlatformServices* services);

    // A modal warning box with an OK button.
    virtual void showWarning(const juce::String& title, const juce::String& message) = 0;
    // The same box without waiting for it: the caller goes on at once. Services without a box of their
    // own show the modal one.
    virtual void showWarningAsync(const juce::String& title, const juce::String& message)
    {
        showWarning(title, message);
    }
    // A modal question with OK and Cancel; true for OK.
    virtual bool askOkCancel(const juce::String& title, const juce::String& message) = 0;
    // A modal question with Yes and No; true for Yes. Services without a box of their own ask OK/Cancel.
    virtual bool askYesNo(const juce::String& title, const juce::String& message)
    {
        return askOkCancel(title, message);
    }
    // A modal question with one button per label; the index of the button pressed, -1 when the box
    // was dismissed otherwise. Services without a box of their own answer -1.
    virtual int askChoice(const juce::String& title, const juce::String& message, const juce::StringArray& buttons);
    // Modal choosers; the null file when the user cancels.
    virtual juce::File chooseFolder(const juce::String& title, const juce::File& initial) = 0;
    virtual juce::File chooseFileToOpen(const juce::String& title, const juce::File& initial,
                                        const juce::String& patterns) = 0;
    // A chooser of one or more files to open; empty when the user cancels. Services without a chooser
    // of their own offer the single-file chooser.
    virtual juce::Array<juce::File> chooseFilesToOpen(const juce::String& title, const juce::File& initial,
                                                      const juce::String& patterns);
    virtual juce::File chooseFileToSave(const juce::String& title, const juce::File& initial,
                                        const juce::String& patterns) = 0;
    // A modal password dialog centred on the component (null: on the screen), whose field shows each
    // character as a dot; true with the typed text for OK, false for Cancel or Escape. Services
    // without a dialog of their own answer false.
    virtual bool askPassword(const juce::String& title, juce::Component* centreOn, juce::String& password);
    // Shows the menu at the mouse and answers the chosen item's id, 0 when nothing was chosen.
    // Services without a menu of their own choose nothing.
    virtual int showMenu(const juce::PopupMenu& menu);
    // Shows the file in the system's file browser.
    virtual void revealFile(const juce::File& file);
    // Opens a web address (http or https) or a local help file in the browser; false when the address
    // is refused or the browser could not be started.
    virtual bool openInBrowser(const juce::String& address) = 0;

    // Whether an address may be handed to the browser: an http or https URL with a host, or an
    // absolute path (or file URL) of an existing .html or .htm file. Anything else (other schemes,
    // relative paths, control characters) is refused.
    static bool isOpenableAddress(const juce::String& address);
};

} // namespace quendra
