/*
 * Moves the interface colours between the look and feel, the settings, colour-map files and the
 * colour dialog. Text from the settings or from a file goes through applyColorMapText, which
 * checks the whole map before it touches the look and feel. Edits from the dialog arrive one row
 * at a time through colorDialogCallback and setRowColor. Changes made by the user end in
 * colorsChanged, while applyStoredColors leaves out that step. No change here calls storeColors,
 * so keeping the colours for the next run is left to the caller.
 */
#include "VelmoraColorScheme.h"

#include "QDException.h"
#include "QDOkCancelComponent.h"
#include "QDPlatformServices.h"
#include "QDResult.h"
#include "QDXmlElement.h"

#include <string>

namespace quendra {

// The position in this table is the row number: createColorSheet adds the rows in this order and
// setRowColor indexes the table with the number the sheet reports. A new row needs kRowCount
// raised with it.
const VelmoraColorScheme::Row VelmoraColorScheme::kRows[kRowCount] = {
    {"Patch editor forground color", QDLookAndFeel::patchEditorForegroundColorId},
    {"Patch editor background color", QDLookAndFeel::patchEditorBackgroundColorId},
    {"User selection color", QDLookAndFeel::userSelectionColorId},
    {"Window background gradient upper", QDLookAndFeel::windowBackgroundUpperColorId},
    {"Panel background gradient upper", QDLookAndFeel::panelBackgroundUpperColorId},
    {"Slider knob", QDLookAndFeel::sliderKnobColorId},
    {"Slider foreground", QDLookAndFeel::sliderForegroundColorId},
    {"Slider track", QDLookAndFeel::sliderTrackColorId},
    {"Button color", QDLookAndFeel::buttonColorId},
    {"Title bar color", QDLookAndFeel::titleBarColorId},
    {"Menu color", QDLookAndFeel::menuColorId},
    {"Highlight edge color", QDLookAndFeel::highlightEdgeColorId},
};

namespace {

constexpr const char* kLookAndFeelTag = "look_and_feel_settings";
constexpr const char* kEntryTag = "custom_color";
constexpr const char* kChannels[] = {"red", "green", "blue", "alpha"};

[[noreturn]] void fail(QDResult code, const juce::String& message) { throw QDException(code, message.toRawUTF8()); }

// Every entry has its colour id, and every channel it gives lies in 0..255.
void checkColorMap(QDXmlElement& map)
{
    const int32_t count = map.countChildrenNamed(kEntryTag);
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement> entry = map.findChild(kEntryTag, i);
        if (entry.get() == nullptr || entry->getTag().findAttribute("color_id") == nullptr)
            fail(QD_MALFORMED, "The color map holds a color without its id.");
        for (const char* channel : kChannels) {
            // A channel may be left out; just those present are checked.
            if (entry->getTag().findAttribute(channel) == nullptr)
                continue;
            const int32_t value = entry->getIntAttribute(channel);
            if (value < 0 || value > 255)
                fail(QD_MALFORMED,
                     juce::String("The color map holds a color whose ") + channel + " is outside 0 to 255.");
        }
    }
}

} // namespace

VelmoraColorScheme::VelmoraColorScheme(QDLookAndFeel& lookAndFeel, juce::Component& mainComponent,
                                       QDAppPersistentProps& settings)
    : lookAndFeel_(lookAndFeel), main_(mainComponent), settings_(settings)
{}

juce::String VelmoraColorScheme::createColorMapText(QDLookAndFeel& lookAndFeel)
{
    const QDSmartPtr<QDString> text = lookAndFeel.createColorMapXml()->childrenToText();
    return juce::String::fromUTF8(text->getText());
}

bool VelmoraColorScheme::applyColorMapText(QDLookAndFeel& lookAndFeel, const char* text)
{
    if (text == nullptr)
        return false;
    // The text is read as the content of a holder element, because applyColorMapXml takes the
    // parent of the colour map, not the map itself. When the map sits one level deeper, the holder
    // becomes the element around it.
    QDSmartPtr<QDXmlElement> holder(new QDXmlElement(text));
    if (holder->findFirstChild(kColorMapTag).get() == nullptr) {
        holder = holder->findFirstChild(kLookAndFeelTag);
        if (holder.get() == nullptr || holder->findFirstChild(kColorMapTag).get() == nullptr)
            return false;
    }
    // The check comes first since it throws at the first bad entry; applying before it could leave
    // some colours changed.
    checkColorMap(*holder->findFirstChild(kColorMapTag));
    lookAndFeel.applyColorMapXml(holder);
    return true;
}

void VelmoraColorScheme::storeColors() { settings_.setString(kSettingsKey, createColorMapText(lookAndFeel_)); }

void VelmoraColorScheme::applyStoredColors()
{
    // The string stays in a local because toRawUTF8 points into it, and the pointer must hold
    // until the text has been applied.
    const juce::String text = settings_.getString(kSettingsKey);
    if (text.isEmpty())
        return;
    try {
        applyColorMapText(lookAndFeel_, text.toRawUTF8());
    }
    catch (const QDException&) {
        // Damaged stored colours: the colours the program had stay.
    }
}

std::unique_ptr<QDGenericPropertiesComponent> VelmoraColorScheme::createColorSheet()
{
    auto sheet = std::make_unique<QDGenericPropertiesComponent>(&settings_, kSheetDescription);
    for (const Row& row : kRows)
        sheet->addColourInputter(row.label, lookAndFeel_.findColour(row.colorId));
    // The callback gets this object as a bare pointer and casts it back, so the type passed here
    // must match the cast in colorDialogCallback.
    sheet->setChangeCallback(&VelmoraColorScheme::colorDialogCallback, this, 0);
    return sheet;
}

void VelmoraColorScheme::showColorDialog()
{
    std::unique_ptr<QDGenericPropertiesComponent> sheet = createColorSheet();
    QDOkCancelComponent frame("OK", "", "");
    frame.setContentComponent(sheet.get());
    frame.setBounds(kFrameX, kFrameY, kFrameWidth, kFrameHeight);
    frame.setVisible(true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = kDialogTitle;
    options.dialogBackgroundColour = juce::Colours::white;
    // Frame and sheet are locals, so the window must not delete them; runModal returns after the
    // window has closed, which keeps both alive while it shows.
    options.content.setNonOwned(&frame);
    options.componentToCentreAround = main_.getParentComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.runModal();
    frame.setContentComponent(nullptr);
}

void VelmoraColorScheme::colorDialogCallback(void* user, int32_t, int32_t row, int64_t value, int64_t)
{
    if (user == nullptr)
        return;
    // 0x11223344 gives red 0x11, green 0x22, blue 0x33 and alpha 0x44. The bytes are taken apart
    // because a juce::Colour made from one integer reads it as alpha, red, green, blue.
    const auto rgba = static_cast<uint32_t>(value);
    const juce::Colour colour(static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                              static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba));
    static_cast<VelmoraColorScheme*>(user)->setRowColor(row, colour);
}

void VelmoraColorScheme::setRowColor(int32_t row, juce::Colour colour)
{
    if (row < 0 || row >= kRowCount)
        return;
    lookAndFeel_.setCustomColor(kRows[row].colorId, colour);
    colorsChanged();
}

void VelmoraColorScheme::saveColorMap()
{
    QDPlatformServices& services = QDPlatformServices::get();
    const juce::File chosen = services.chooseFileToSave(kSaveChooserTitle, juce::File(), kFilePattern);
    if (chosen == juce::File())
        return;
    try {
        saveColorMapTo(chosen);
    }
    catch (const QDException& e) {
        services.showWarning(kSaveFailureTitle, juce::String::fromUTF8(e.getMessage()->getText()));
    }
}

juce::File VelmoraColorScheme::saveColorMapTo(const juce::File& chosen)
{
    juce::File file = chosen;
    // "night" becomes "night.xml", while "night.txt" or an existing file named "night" is kept as
    // chosen.
    if (!file.exists() && file.getFileExtension().isEmpty())
        file = file.withFileExtension("xml");
    if (file != chosen && file.exists()
        && !QDPlatformServices::get().askYesNo(kSaveFailureTitle,
                                               file.getFullPathName() + " already exists.  Do you wish to overwrite?"))
        return {};
    const juce::String text = createColorMapText(lookAndFeel_);
    // The parent folder is made when it is absent; for one that exists createDirectory reports
    // success.
    if (!file.getParentDirectory().createDirectory() || !file.replaceWithText(text))
        fail(QD_NO_ACCESS, "Could not write " + file.getFullPathName());
    return file;
}

void VelmoraColorScheme::loadColorMap()
{
    QDPlatformServices& services = QDPlatformServices::get();
    const juce::File chosen = services.chooseFileToOpen(kLoadChooserTitle, juce::File(), kFilePattern);
    if (chosen == juce::File())
        return;
    try {
        loadColorMapFrom(chosen);
    }
    catch (const QDException& e) {
        services.showWarning(kLoadFailureTitle, juce::String::fromUTF8(e.getMessage()->getText()));
    }
}

void VelmoraColorScheme::loadColorMapFrom(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        fail(QD_NO_FILE, "Could not read " + file.getFullPathName());
    // The copy adds the terminating zero that the file's bytes lack and that applyColorMapText
    // needs to find the end.
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (text.empty())
        return;
    if (applyColorMapText(lookAndFeel_, text.c_str()))
        colorsChanged();
}

void VelmoraColorScheme::applyBrandColors()
{
    lookAndFeel_.setBrandColors();
    colorsChanged();
}

void VelmoraColorScheme::applyRandomColors()
{
    lookAndFeel_.setRandomColors();
    colorsChanged();
}

void VelmoraColorScheme::colorsChanged()
{
    // The default is set before the notice goes out, so that components without a look and feel of
    // their own already resolve to this one when they are told.
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
    main_.sendLookAndFeelChange();
}

} // namespace quendra
