// The interface colours as the user edits, saves, loads, randomises and resets them, and as they are
// kept between runs under "qd_custom_look_and_feel". The colours live in the main component's look and
// feel; after every change it is made the desktop's default again and the main component with all its
// children is told that the look and feel changed. Message thread only.
//
// Stored form, in the settings and in colour-map files alike: the text of one "customized_color_map"
// element with a "custom_color" element per colour (the children of the look and feel's colour-map
// tree). A colour map whose entries are damaged (a colour without its id, a channel outside 0..255) is
// refused whole: the colours stay as they were.
#pragma once

#include "QDAppPersistentProps.h"
#include "QDGenericPropertiesComponent.h"
#include "QDLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace quendra {

class VelmoraColorScheme {
public:
    static constexpr const char* kSettingsKey = "qd_custom_look_and_feel";
    static constexpr const char* kColorMapTag = "customized_color_map";

    // The rows of the colour dialog, in row order: label and the look and feel's colour id.
    struct Row {
        const char* label;
        int colorId;
    };
    static constexpr int kRowCount = 12;
    static const Row kRows[kRowCount];

    static constexpr const char* kSheetDescription = "Application Colors";
    static constexpr const char* kDialogTitle = "Alter user interface colors";
    static constexpr int kFrameX = 300;
    static constexpr int kFrameY = 25;
    static constexpr int kFrameWidth = 350;
    static constexpr int kFrameHeight = 400;

    static constexpr const char* kSaveChooserTitle = "Choose a color description file to save";
    static constexpr const char* kLoadChooserTitle = "Choose a color description file to load";
    static constexpr const char* kFilePattern = "*.xml";
    static constexpr const char* kSaveFailureTitle = "Save Color Scheme";
    static constexpr const char* kLoadFailureTitle = "Load Color Scheme";

    // The look and feel, the main component and the settings store are not owned and must outlive this
    // object.
    VelmoraColorScheme(QDLookAndFeel& lookAndFeel, juce::Component& mainComponent, QDAppPersistentProps& settings);

    // The colours of a look and feel as stored text, and stored text (UTF-8 bytes, null ignored) applied
    // to one. Text without a colour map answers false and changes nothing; a damaged colour map throws
    // QDException and changes nothing. The map is also found inside a "look_and_feel_settings" element.
    // Outside bytes go to the reader as they are: they never become a juce::String first, whose
    // conversion does not stop safely at the end of invalid UTF-8.
    static juce::String createColorMapText(QDLookAndFeel& lookAndFeel);
    static bool applyColorMapText(QDLookAndFeel& lookAndFeel, const char* text);
    // The colours stored under "qd_custom_look_and_feel", and applied from there: empty, missing or
    // damaged text keeps the colours as they are. Applying does not announce a change (the main
    // component applies them while it is built).
    void storeColors();
    void applyStoredColors();

    // The colour dialog: a sheet of the twelve colour rows, each starting from the look and feel's
    // colour and calling `colorDialogCallback` when it changes, in a frame with one "OK" button, run
    // modally in a dialog window; changes apply as they are made.
    void showColorDialog();
    // The sheet of the dialog (the caller owns it; it does not outlive this object).
    std::unique_ptr<QDGenericPropertiesComponent> createColorSheet();
    // The sheet's change callback with this object as user data; `value` is the colour as 0xRRGGBBAA.
    static void colorDialogCallback(void* user, int32_t changing, int32_t row, int64_t value, int64_t spare);
    // Sets the colour of a row (0..11; other rows change nothing) and announces the change.
    void setRowColor(int32_t row, juce::Colour colour);

    // Save: a chosen name that does not exist and has no extension gets ".xml"; when that file exists
    // the user is asked before it is replaced (the chooser asked about the chosen file itself). Load: a
    // chosen file's colour map applied. Failures are shown in a warning box; a cancelled chooser
    // changes nothing.
    void saveColorMap();
    void loadColorMap();
    // The same for a file already chosen. Save answers the file written, or the null file when the user
    // kept an existing file; both throw QDException when the file cannot be written or read.
    juce::File saveColorMapTo(const juce::File& chosen);
    void loadColorMapFrom(const juce::File& file);

    // The brand colours, or random colours, applied and announced.
    void applyBrandColors();
    void applyRandomColors();

private:
    // Makes the look and feel the desktop's default again and tells the main component and its children.
    void colorsChanged();

    QDLookAndFeel& lookAndFeel_;
    juce::Component& main_;
    QDAppPersistentProps& settings_;
};

} // namespace quendra
