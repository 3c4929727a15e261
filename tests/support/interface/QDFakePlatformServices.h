// Desktop services that answer without modal loops or a browser: they record each call and answer
// what the test set. Installed for the fake's lifetime.
#pragma once

#include "QDPlatformServices.h"

namespace quendra::test {

class QDFakePlatformServices : public QDPlatformServices {
public:
    QDFakePlatformServices() { QDPlatformServices::setInstance(this); }
    ~QDFakePlatformServices() override { QDPlatformServices::setInstance(nullptr); }

    struct Warning {
        juce::String title;
        juce::String message;
    };

    void showWarning(const juce::String& title, const juce::String& message) override
    {
        warnings.push_back({title, message});
    }
    bool askOkCancel(const juce::String& title, const juce::String&) override
    {
        questions.add(title);
        return answerOk;
    }
    juce::File chooseFolder(const juce::String& title, const juce::File&) override
    {
        chooserTitles.add(title);
        return chosenFile;
    }
    juce::File chooseFileToOpen(const juce::String& title, const juce::File&, const juce::String&) override
    {
        chooserTitles.add(title);
        return chosenFile;
    }
    juce::File chooseFileToSave(const juce::String& title, const juce::File&, const juce::String&) override
    {
        chooserTitles.add(title);
        return chosenFile;
    }
    bool openInBrowser(const juce::String& address) override
    {
        opened.add(address);
        return browserWorks && isOpenableAddress(address);
    }

    std::vector<Warning> warnings;
    juce::StringArray questions;
    juce::StringArray chooserTitles;
    juce::StringArray opened;
    bool answerOk = true;
    bool browserWorks = true;
    juce::File chosenFile;
};

} // namespace quendra::test
