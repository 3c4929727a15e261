/*
 * Reads and writes settings through a short-lived JUCE properties object that each operation gets
 * from one common opening step. Typed setters funnel into a single write path and typed getters
 * into a single lookup, with values stored as text in between. Separate from that, the settings
 * folder can be checked and created, and a failure there is either shown at once or kept in flags
 * until someone collects it.
 */
#include "QDAppPersistentProps.h"

#include "QDLogger.h"
#include "QDPlatformServices.h"

namespace quendra {

QDAppPersistentProps::QDAppPersistentProps(const juce::String& folderName, const juce::String& applicationName)
{
    options_.applicationName = applicationName;
    // Joined to the application name with a dot below: folder A and application A give A/A.props.
    options_.filenameSuffix = "props";
    options_.folderName = folderName;
    options_.osxLibrarySubFolder = "Application Support";
    options_.commonToAllUsers = false;
    options_.ignoreCaseOfKeyNames = false;
    options_.doNotSave = false;
    options_.millisecondsBeforeSaving = 100;
    options_.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    // Without a process lock, nothing here keeps two processes from writing the file at the same
    // time.
    options_.processLock = nullptr;
    // JUCE's own Linux default would put a visible folder straight into HOME; settings belong in the
    // user's application-data folder (~/.config unless XDG_CONFIG_HOME says otherwise).
    settingsFile_ = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                        .getChildFile(folderName)
                        .getChildFile(applicationName + "." + options_.filenameSuffix);
}

QDAppPersistentProps::~QDAppPersistentProps() = default;

std::unique_ptr<juce::PropertiesFile> QDAppPersistentProps::open() const
{
    // The path is passed explicitly, so the folder options do not decide where the file lies.
    auto file = std::make_unique<juce::PropertiesFile>(settingsFile_, options_);
    if (!file->isValidFile()) {
        // Whatever was read from a damaged file is dropped; the next set replaces the file whole.
        QDLogger::log("WARNING", "QDAppPersistentProps", "settings file %s could not be read; starting empty",
                      settingsFile_.getFullPathName().toRawUTF8());
        file->clear();
        // Clearing marks the object as changed, and a changed properties file saves itself when
        // destroyed. Taking the mark back keeps a mere read from overwriting the damaged file.
        file->setNeedsToBeSaved(false);
    }
    return file;
}

void QDAppPersistentProps::save()
{
    // What is already stored is loaded first, so this rewrites present settings rather than losing
    // them.
    auto file = open();
    file->save();
}

juce::String QDAppPersistentProps::getSettingsDirectory(bool* alreadyExisted)
{
    if (alreadyExisted != nullptr)
        *alreadyExisted = true;
    const juce::File folder = settingsFile_.getParentDirectory();
    const juce::String path = folder.getFullPathName();
    bool tryCreate = true;
    if (path.isNotEmpty() && folder.exists()) {
        if (folder.isDirectory())
            return path;
        // Something other than a folder occupies the path. It is removed to make room; if that
        // fails, creating the folder is not attempted.
        if (!folder.deleteFile()) {
            if (alreadyExisted != nullptr)
                *alreadyExisted = false;
            tryCreate = false;
        }
    }
    if (tryCreate) {
        folder.createDirectory();
        if (alreadyExisted != nullptr)
            *alreadyExisted = false;
    }
    // The disk is asked for the outcome, so it does not matter which branch led here or what
    // creating the folder returned.
    if (path.isNotEmpty() && folder.isDirectory())
        return path;
    // The log gets the failure once per store, although callers may ask for the folder many times.
    if (!folderFailureLogged_) {
        folderFailureLogged_ = true;
        QDLogger::log("ERROR", "QDAppPersistentProps", "settings folder %s could not be created", path.toRawUTF8());
        juce::Logger::writeToLog("Velmora: the settings folder " + path + " could not be created");
    }
    if (deferFolderWarning_) {
        // Once the warning has been taken, further failures do not raise it again.
        if (!folderWarningTaken_)
            folderWarningPending_ = true;
    } else {
        QDPlatformServices::get().showWarning(kFolderWarningTitle, kFolderWarningMessage);
    }
    return {};
}

bool QDAppPersistentProps::takeFolderWarning(juce::String& title, juce::String& message)
{
    if (!folderWarningPending_)
        return false;
    folderWarningPending_ = false;
    folderWarningTaken_ = true;
    title = kFolderWarningTitle;
    message = kFolderWarningMessage;
    return true;
}

bool QDAppPersistentProps::setValue(const juce::String& key, const juce::var& value)
{
    auto file = open();
    // The value becomes text: true is stored as 1 and false as 0, which is what getBool tests for.
    // Setting the text already stored marks nothing as changed, so no write follows.
    file->setValue(key, value);
    // Written now rather than after the save delay: the value is on disk when the call returns.
    file->saveIfNeeded();
    return true;
}

bool QDAppPersistentProps::setInt(const juce::String& key, int value) { return setValue(key, value); }

bool QDAppPersistentProps::setBool(const juce::String& key, bool value) { return setValue(key, value); }

bool QDAppPersistentProps::setString(const juce::String& key, const juce::String& value)
{
    return setValue(key, value);
}

bool QDAppPersistentProps::lookUp(const juce::String& key, juce::String& text) const
{
    // Checked before opening, so a missing file is answered without creating a properties object.
    if (settingsFile_.getFullPathName().isEmpty() || !settingsFile_.existsAsFile())
        return false;
    auto file = open();
    // The property set is returned by reference to live data, so the lock is held while it is
    // searched.
    const juce::ScopedLock lock(file->getLock());
    // Asking for the key separately tells a missing key from one stored with an empty text.
    if (!file->getAllProperties().containsKey(key))
        return false;
    text = file->getValue(key);
    return true;
}

int QDAppPersistentProps::getInt(const juce::String& key)
{
    juce::String text;
    // A stored -1 and a missing key give the same answer; a caller that must tell them apart
    // cannot do so here.
    return lookUp(key, text) ? text.getIntValue() : -1;
}

bool QDAppPersistentProps::getBool(const juce::String& key)
{
    juce::String text;
    return lookUp(key, text) && text.getIntValue() != 0;
}

juce::String QDAppPersistentProps::getString(const juce::String& key)
{
    juce::String text;
    return lookUp(key, text) ? text : juce::String();
}

} // namespace quendra
