// Desktop services that answer without modal loops or a browser: they record each call and answer
// what the test set. Installed for the fake's lifetime.
#pragma once

#include "QDPlatformServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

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
    // Records the question and pops the next queued answer (-1, dismissed, when none is queued).
    int askChoice(const juce::String& title, const juce::String&, const juce::StringArray&) override
    {
        questions.add(title);
        if (choices.empty())
            return -1;
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }
    // Pops the next queued list of files; the single chosen file when none is queued.
    juce::Array<juce::File> chooseFilesToOpen(const juce::String& title, const juce::File&,
                                              const juce::String&) override
    {
        chooserTitles.add(title);
        if (chosenFileLists.empty())
            return chosenFile == juce::File() ? juce::Array<juce::File>() : juce::Array<juce::File>{chosenFile};
        juce::Array<juce::File> files = chosenFileLists.front();
        chosenFileLists.pop_front();
        return files;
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
    // Pops the next queued password; an empty queue answers Cancel.
    bool askPassword(const juce::String& title, juce::Component*, juce::String& password) override
    {
        passwordTitles.add(title);
        if (passwords.empty())
            return false;
        password = passwords.front();
        passwords.pop_front();
        return true;
    }
    // Records the items of the menu and pops the next queued choice (0 when none is queued).
    int showMenu(const juce::PopupMenu& menu) override
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            items.add(it.getItem().text);
        menus.push_back(items);
        if (menuChoices.empty())
            return 0;
        const int choice = menuChoices.front();
        menuChoices.pop_front();
        return choice;
    }
    void revealFile(const juce::File& file) override { revealed.add(file.getFullPathName()); }
    bool openInBrowser(const juce::String& address) override
    {
        opened.add(address);
        return browserWorks && isOpenableAddress(address);
    }

    std::vector<Warning> warnings;
    juce::StringArray passwordTitles;
    std::deque<juce::String> passwords;
    std::vector<juce::StringArray> menus;
    std::deque<int> menuChoices;
    std::deque<int> choices;
    std::deque<juce::Array<juce::File>> chosenFileLists;
    juce::StringArray revealed;
    juce::StringArray questions;
    juce::StringArray chooserTitles;
    juce::StringArray opened;
    bool answerOk = true;
    bool browserWorks = true;
    juce::File chosenFile;
};

} // namespace quendra::test
