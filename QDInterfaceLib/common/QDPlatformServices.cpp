/*
 * Gives the interface one replaceable route to the desktop and decides which addresses may go to a
 * browser. get() answers with the installed replacement while there is one, otherwise with a
 * shared desktop object. The base methods here are fallbacks that answer as if the user had chosen
 * nothing. isOpenableAddress sorts an address by its scheme and sends local paths through the
 * help-file test.
 */
#include "QDPlatformServices.h"

#include "QDDesktopServices.h"

namespace quendra {

namespace {

QDPlatformServices* installedServices = nullptr;

bool hasControlCharacters(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

bool isLocalHelpFile(const juce::String& path)
{
    // juce::File expects an absolute path, so a relative one is turned away before the object is
    // made.
    if (!juce::File::isAbsolutePath(path))
        return false;
    const juce::File file(path);
    return file.existsAsFile() && (file.hasFileExtension(".html") || file.hasFileExtension(".htm"));
}

} // namespace

QDPlatformServices& QDPlatformServices::get()
{
    if (installedServices != nullptr)
        return *installedServices;
    // Built on the first call that finds no replacement, and then kept until the program ends.
    static QDDesktopServices desktop;
    return desktop;
}

void QDPlatformServices::setInstance(QDPlatformServices* services) { installedServices = services; }

bool QDPlatformServices::askPassword(const juce::String&, juce::Component*, juce::String&) { return false; }

int QDPlatformServices::askChoice(const juce::String&, const juce::String&, const juce::StringArray&) { return -1; }

juce::Array<juce::File> QDPlatformServices::chooseFilesToOpen(const juce::String& title, const juce::File& initial,
                                                              const juce::String& patterns)
{
    juce::Array<juce::File> files;
    const juce::File file = chooseFileToOpen(title, initial, patterns);
    if (file != juce::File())
        files.add(file);
    return files;
}

int QDPlatformServices::showMenu(const juce::PopupMenu&) { return 0; }

void QDPlatformServices::revealFile(const juce::File&) {}

bool QDPlatformServices::isOpenableAddress(const juce::String& address)
{
    if (address.isEmpty() || hasControlCharacters(address))
        return false;
    // Only the scheme is matched in lower case; host and path come from the address as given.
    const juce::String lower = address.toLowerCase();
    if (lower.startsWith("http://") || lower.startsWith("https://")) {
        const juce::String rest = address.fromFirstOccurrenceOf("://", false, false);
        const juce::String host = rest.upToFirstOccurrenceOf("/", false, false);
        return host.isNotEmpty() && !host.containsAnyOf(" \\");
    }
    if (lower.startsWith("file://")) {
        const juce::URL url(address);
        return url.isLocalFile() && isLocalHelpFile(url.getLocalFile().getFullPathName());
    }
    // Other schemes end here too: "mailto:x" is no absolute path, so it is refused.
    return isLocalHelpFile(address);
}

} // namespace quendra
