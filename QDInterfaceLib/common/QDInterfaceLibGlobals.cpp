/*
 * Keeps the interface's shared state in one lazily made object and draws on it to answer image,
 * help and link requests. Images fill a list on demand, so a drawing is made at its first request
 * and later requests share it. Help pages and links sit in two keyed tables, and opening either
 * goes through the platform services, with a warning box as the last resort. Nothing here locks,
 * so calls have to stay on one thread.
 */
#include "QDInterfaceLibGlobals.h"

#include "QDInterfaceArtwork.h"
#include "QDPlatformServices.h"
#include "QDSmartPtr.h"

namespace quendra {

namespace {

// A function-local static is built on the first call, so it does not depend on the initialisation
// order of other files' statics.
QDSmartPtr<QDInterfaceLibGlobals>& instance()
{
    static QDSmartPtr<QDInterfaceLibGlobals> globals;
    return globals;
}

} // namespace

// The null image as default item marks a slot as not drawn yet, which is what getImage tests for.
QDInterfaceLibGlobals::QDInterfaceLibGlobals() { images_.setDefaultItem(juce::Image()); }

QDInterfaceLibGlobals::~QDInterfaceLibGlobals() = default;

QDInterfaceLibGlobals* QDInterfaceLibGlobals::getInstance()
{
    auto& globals = instance();
    if (globals.get() == nullptr)
        globals = QDSmartPtr<QDInterfaceLibGlobals>(new QDInterfaceLibGlobals());
    return globals.get();
}

void QDInterfaceLibGlobals::releaseInstance() { instance() = QDSmartPtr<QDInterfaceLibGlobals>(); }

juce::Image QDInterfaceLibGlobals::getImage(int index)
{
    if (index < 0)
        return {};
    // Grows the list just enough: index 7 on an empty list makes it 8 long.
    if (index >= images_.size())
        images_.setSize(index + 1);
    juce::Image image = images_.itemAt(index);
    if (image.isValid())
        return image;
    // An index without artwork stores a null image again, so each later request for it comes back
    // to this call.
    image = QDInterfaceArtwork::createImage(index);
    images_.setItem(index, image);
    return image;
}

void QDInterfaceLibGlobals::setHelpPage(const juce::String& key, const juce::String& page)
{
    helpPages_.insert(key, page);
}

juce::String QDInterfaceLibGlobals::getHelpPage(const juce::String& key) const
{
    const juce::String* page = helpPages_.find(key);
    return page != nullptr ? *page : juce::String();
}

void QDInterfaceLibGlobals::showHelpPage(const juce::String& key)
{
    auto& services = QDPlatformServices::get();
    const juce::String page = getHelpPage(key);
    const juce::String address = userGuideRoot_ + page;
    // With neither root nor page the address is empty, so the browser is skipped and the folder
    // chooser comes first.
    if (address.isNotEmpty() && services.openInBrowser(address))
        return;
    const juce::File folder = services.chooseFolder("Select User Guide root directory", juce::File());
    if (folder != juce::File()) {
        userGuideRoot_ = folder.getFullPathName();
        if (services.openInBrowser(userGuideRoot_ + juce::File::getSeparatorString() + page))
            return;
    }
    services.showWarning(
        "Open URL Failed",
        "Unable to open your default web browser and/or access Help page.  Please check your network connection "
        "and try again.");
}

void QDInterfaceLibGlobals::setNamedUrl(const juce::String& key, const juce::String& url)
{
    namedUrls_.insert(key, url);
}

juce::String QDInterfaceLibGlobals::getNamedUrl(const juce::String& key) const
{
    const juce::String* url = namedUrls_.find(key);
    return url != nullptr ? *url : juce::String();
}

void QDInterfaceLibGlobals::openNamedUrl(const juce::String& key)
{
    // Looks the key up directly, because getNamedUrl answers an empty string both for an absent
    // key and for a stored empty URL.
    const juce::String* url = namedUrls_.find(key);
    if (url == nullptr)
        return;
    auto& services = QDPlatformServices::get();
    if (!services.openInBrowser(*url))
        services.showWarning("Open URL Failed",
                             "Unable to open remote web page.  Please check your network connection and try again.");
}

} // namespace quendra
