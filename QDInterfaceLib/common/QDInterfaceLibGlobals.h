// The one process-wide object of the interface: the shared images (drawn once, then handed out as shared
// references), the context-help pages and the root they are found under, the named web links, and the
// settings store every panel reads through it. The product shell fills the tables and sets the store at
// start-up. Browsers, folder choosers and failure boxes go through `QDPlatformServices`. Message thread
// only.
#pragma once

#include "QDMap.h"
#include "QDVector.h"

#include <juce_graphics/juce_graphics.h>

namespace quendra {

class QDAppPersistentProps;

class QDInterfaceLibGlobals {
public:
    virtual ~QDInterfaceLibGlobals();

    // The singleton, made on first use.
    static QDInterfaceLibGlobals* getInstance();
    // Drops the singleton (images included); the next getInstance makes a fresh one. The shell calls it
    // before JUCE shuts down.
    static void releaseInstance();

    // The image of the index, made once and then shared; the null image for an index without one.
    juce::Image getImage(int index);

    void setUserGuideRoot(const juce::String& root) { userGuideRoot_ = root; }
    const juce::String& getUserGuideRoot() const { return userGuideRoot_; }
    // Adds the page for the key; a key already present keeps its first page.
    void setHelpPage(const juce::String& key, const juce::String& page);
    // The page of the key, or the empty string.
    juce::String getHelpPage(const juce::String& key) const;
    // Opens root + page in the browser; when that fails, asks for the user-guide folder and tries again;
    // reports a failure in a warning box.
    void showHelpPage(const juce::String& key);

    // Adds the link for the key; a key already present keeps its first URL.
    void setNamedUrl(const juce::String& key, const juce::String& url);
    juce::String getNamedUrl(const juce::String& key) const;
    // Opens the link of the key (a key without one does nothing); reports a failure in a warning box.
    void openNamedUrl(const juce::String& key);

    // The settings store, not owned; null until the shell sets it.
    void setPersistentProps(QDAppPersistentProps* props) { settings_ = props; }
    QDAppPersistentProps* getPersistentProps() const { return settings_; }

private:
    QDInterfaceLibGlobals();

    QDVector<juce::Image> images_;
    juce::String userGuideRoot_;
    QDMap<juce::String, juce::String> helpPages_;
    QDMap<juce::String, juce::String> namedUrls_;
    QDAppPersistentProps* settings_ = nullptr;
};

} // namespace quendra
