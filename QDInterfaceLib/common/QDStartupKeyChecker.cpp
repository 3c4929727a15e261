/*
 * Deletes the settings folder with its contents only once Shift, a non-empty path, an existing
 * folder and a Yes have been checked in that order.
 */
#include "QDStartupKeyChecker.h"

#include "QDAppPersistentProps.h"
#include "QDPlatformServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

bool QDStartupKeyChecker::isShiftKeyDown() { return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown(); }

bool QDStartupKeyChecker::offerReset(QDAppPersistentProps& settings)
{
    const juce::String path = settings.getSettingsDirectory();
    if (!isShiftKeyDown() || path.isEmpty())
        return false;
    const juce::File folder(path);
    if (!folder.isDirectory())
        return false;
    const bool yes = QDPlatformServices::get().askYesNo(
        "Application Reset",
        "All of the application's persistent settings are about to be cleared. Do you want to proceed?");
    // False after a Yes means the deletion failed somewhere, possibly with some files already
    // gone.
    return yes && folder.deleteRecursively();
}

} // namespace quendra
