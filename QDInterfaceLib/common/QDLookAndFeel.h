// The interface's own look: a table of named colours that every panel reads by colour id (set to the
// brand colours at construction), the icon tinting routine with which panels recolour their grey and
// red artwork, and the colour map the user edits, randomises, resets and keeps as XML.
//
// Colours live in JUCE's own colour set of the look and feel (findColour reads them); customColorIds_
// records every id ever set, in the order it was first set, which is the order of the colour-map XML
// and of the random colours. Message thread only.
#pragma once

#include "QDSmartPtr.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace quendra {

class QDXmlElement;

class QDLookAndFeel : public juce::LookAndFeel_V3 {
public:
    enum ColorIds : int {
        patchEditorBackgroundColorId = static_cast<int>(0xbeef1001),
        patchEditorForegroundColorId = static_cast<int>(0xbeef1002),
        windowBackgroundUpperColorId = static_cast<int>(0xbeef1003),
        sliderTrackColorId = static_cast<int>(0xbeef1005),
        sliderForegroundColorId = static_cast<int>(0xbeef1006),
        sliderKnobColorId = static_cast<int>(0xbeef1007),
        menuColorId = static_cast<int>(0xbeef1008),
        buttonColorId = static_cast<int>(0xbeef1009),
        buttonAccentColorId = static_cast<int>(0xbeef100a),
        panelBackgroundUpperColorId = static_cast<int>(0xbeef100c),
        titleBarColorId = static_cast<int>(0xbeef100d),
        highlightEdgeColorId = static_cast<int>(0xbeef100e),
        panelOutlineColorId = static_cast<int>(0xbeef100f),
        userSelectionColorId = static_cast<int>(0xbeef1018),
    };

    // Rows of the brand table: colour id, ARGB.
    struct ColorEntry {
        uint32_t id;
        uint32_t argb;
    };
    static constexpr int kBrandColorCount = 87;
    static const ColorEntry kBrandColorTable[kBrandColorCount];

    QDLookAndFeel();
    ~QDLookAndFeel() override;

    // Stores the colour and records the id (once, in first-set order).
    void setCustomColor(int colorId, juce::Colour colour);
    void setBrandColors();
    // Applies the first n ints of the brand table read as n/2 (id, colour) pairs.
    void setColorsFromTable(int n);
    // Random colours for every recorded id, then the ties that keep text readable.
    void setRandomColors();

    // The colour map: <look_and_feel_settings><customized_color_map><custom_color .../>...
    QDSmartPtr<QDXmlElement> createColorMapXml();
    // Sets every colour the map holds. Ids are read as 32-bit integers; a map without
    // "customized_color_map" changes nothing.
    void applyColorMapXml(const QDSmartPtr<QDXmlElement>& root);

    // The colour map as XML text, and applied from text (as the settings store and colour-map files keep
    // it). Text that does not hold a "look_and_feel_settings" element with a "customized_color_map"
    // changes nothing and answers false.
    juce::String createColorMapText();
    bool applyColorMapText(const juce::String& text);

    const QDVector<int>& getCustomColorIds() const { return customColorIds_; }

    // A copy of an icon recoloured: grey pixels become shades of `second`, red-only pixels shades of
    // `first`, others stay; each channel is scaled by the pixel's red level and its alpha is kept.
    static juce::Image tintImage(const juce::Image& image, juce::Colour first, juce::Colour second);
    // The colour of a control in its state: more saturated with focus, contrasting when over or down.
    static juce::Colour createBaseColor(juce::Colour colour, bool hasKeyboardFocus, bool isMouseOver,
                                        bool isButtonDown);

    // Control drawing (QDLookAndFeelDrawing.cpp): the JUCE controls of the whole interface in the
    // interface's colours; everything not overridden here is LookAndFeel_V3's.
    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    juce::ImageEffectFilter* getScrollbarEffect() override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider) override;
    int getSliderThumbRadius(juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void drawCornerResizer(juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void positionDocumentWindowButtons(juce::DocumentWindow& window, int titleBarX, int titleBarY, int titleBarW,
                                       int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                       juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

    // Painters the drawing uses.
    static void drawShinyButtonShape(juce::Graphics& g, float x, float y, float w, float h, float cornerSize,
                                     juce::Colour base, float lineWidth);
    static void drawGlassLozenge(juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                                 float lineWidth);
    static void drawGlassSphere(juce::Graphics& g, float x, float y, float diameter, juce::Colour colour,
                                float lineWidth);
    // direction 1 to 4: the tip at the top, turned by direction x 90 degrees.
    static void drawGlassPointer(juce::Graphics& g, float x, float y, float diameter, juce::Colour colour,
                                 float lineWidth, int direction);
    // A closed box clockwise from the top-left corner; each chosen corner is a quarter circle.
    static void addRoundedBox(juce::Path& path, float x, float y, float w, float h, float cornerSize, bool topLeft,
                              bool topRight, bool bottomLeft, bool bottomRight);

private:
    QDVector<int> customColorIds_;
};

} // namespace quendra
