// The user's persistent settings: plain key/value pairs kept in one file in the user's application-data
// folder (~/.config/<folder>/<name>.props on Linux), in JUCE's compressed binary property form.
//
// The store keeps no open file and no cached values: every operation opens the file afresh and drops it
// at the end, so every set is on disk when the call returns and every get sees what another store on
// the same file wrote. Message thread only; two operations must not overlap. A file that does not load
// reads as empty (with a warning in the log) and is replaced whole by the next set.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace quendra {

class QDAppPersistentProps {
public:
    static constexpr const char* kFolderWarningTitle = "Application Permissions Failure";
    static constexpr const char* kFolderWarningMessage =
        "Persistent application settings directory could not be created, resulting in an unknown state.  "
        "Please check your file system permissions and restart.";

    // The shell passes the same text for both names.
    QDAppPersistentProps(const juce::String& folderName, const juce::String& applicationName);
    virtual ~QDAppPersistentProps();

    // Writes the settings file at once (creating its folder), so that it exists from the first run on.
    void save();

    // Full path of the folder that holds the settings file, created when missing; empty when it cannot be
    // made, which is logged and reported: by a warning box, or, once `deferFolderWarning` was called, by
    // keeping the warning for `takeFolderWarning`. alreadyExisted, when given, tells whether the folder
    // was there.
    juce::String getSettingsDirectory(bool* alreadyExisted = nullptr);

    // A store of a plug-in: it may live in a host's scanner, on the host's thread and without a display,
    // so it never opens a box itself; the plug-in's editor shows the kept warning once it is opened.
    void deferFolderWarning() { deferFolderWarning_ = true; }
    // The kept warning, once per store (false when there is none or it was taken).
    bool takeFolderWarning(juce::String& title, juce::String& message);

    // Setters answer true whatever happened to the write.
    bool setInt(const juce::String& key, int value);
    bool setBool(const juce::String& key, bool value);
    bool setString(const juce::String& key, const juce::String& value);

    // Defaults when the file or the key (case-sensitive) is missing: -1, false, the empty string. A text
    // that is not a number reads as 0 and false.
    int getInt(const juce::String& key);
    bool getBool(const juce::String& key);
    juce::String getString(const juce::String& key);

    // The settings file the store reads and writes.
    juce::File getSettingsFile() const { return settingsFile_; }
    const juce::PropertiesFile::Options& getOptions() const { return options_; }

private:
    // A fresh view of the file; one that does not load comes back empty.
    std::unique_ptr<juce::PropertiesFile> open() const;
    bool setValue(const juce::String& key, const juce::var& value);
    // The stored text of the key; false when the file or the key is missing.
    bool lookUp(const juce::String& key, juce::String& text) const;

    juce::PropertiesFile::Options options_;
    juce::File settingsFile_;
    bool deferFolderWarning_ = false;
    bool folderFailureLogged_ = false;
    bool folderWarningPending_ = false;
    bool folderWarningTaken_ = false;
};

} // namespace quendra
