/*
 * Checks the colours of the look and feel against its static brand table, then the list of ids it
 * keeps, the XML text that carries that list from one object to another, and the limits on random
 * colours. Image tinting and the base colour for a control's state are static functions and are
 * tested without an object. The id list ties the colour tests together: it sets the order of the
 * rows, grows when an unknown id is set, and is compared index by index after a round trip. The
 * tests build their own objects, so a colour set in one does not reach the next.
 */
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDXmlElement.h"

namespace quendra::test {

using QDLookAndFeelTest = QDInterfaceTest;

TEST_F(QDLookAndFeelTest, FreshLookAndFeelHoldsTheBrandTableInOrder)
{
    QDLookAndFeel laf;
    const auto& ids = laf.getCustomColorIds();
    // The loop reads the list and the table with the same index, so a different length must end
    // the test first.
    ASSERT_EQ(ids.size(), QDLookAndFeel::kBrandColorCount);
    for (int i = 0; i < QDLookAndFeel::kBrandColorCount; ++i) {
        const auto& row = QDLookAndFeel::kBrandColorTable[i];
        EXPECT_EQ(ids.itemAt(i), static_cast<int>(row.id)) << i;
        // Colour ids are ints in JUCE, so a table id such as 0xbeef1001 has to be cast and becomes
        // negative; the cast must be the same wherever the id is looked up.
        EXPECT_EQ(laf.findColour(static_cast<int>(row.id)).getARGB(), row.argb) << std::hex << row.id;
    }
    // Spot checks of the named ids against their brand values, and the order of the own rows.
    const std::pair<int, uint32_t> named[] = {{QDLookAndFeel::patchEditorBackgroundColorId, 0xff000000},
                                              {QDLookAndFeel::patchEditorForegroundColorId, 0xffffffff},
                                              {QDLookAndFeel::windowBackgroundUpperColorId, 0xff754e00},
                                              {QDLookAndFeel::sliderTrackColorId, 0xcc000000},
                                              {QDLookAndFeel::sliderForegroundColorId, 0xff00ff00},
                                              {QDLookAndFeel::sliderKnobColorId, 0xffe49b0f},
                                              {QDLookAndFeel::menuColorId, 0xccd0f0c0},
                                              {QDLookAndFeel::buttonColorId, 0xffffca27},
                                              {QDLookAndFeel::buttonAccentColorId, 0xff87cefa},
                                              {QDLookAndFeel::panelBackgroundUpperColorId, 0xff043c04},
                                              {QDLookAndFeel::titleBarColorId, 0xff009000},
                                              {QDLookAndFeel::highlightEdgeColorId, 0xffffff00},
                                              {QDLookAndFeel::panelOutlineColorId, 0xffffff00},
                                              {QDLookAndFeel::userSelectionColorId, 0xffff8c00},
                                              {0x1000100, 0xffffa800},
                                              {0x1001500, 0xffa50000},
                                              {0x1004100, 0xffffffff}};
    for (const auto& [id, argb] : named)
        EXPECT_EQ(laf.findColour(id).getARGB(), argb) << std::hex << id;
    // Rows are held by position and not by value: index 11 is 0xbeef1019 while index 23 is
    // 0xbeef1018, so sorting the table by id would fail here. Index 24 is where the 0xbeef ids end
    // and the 0x1000100 range starts.
    EXPECT_EQ(ids.itemAt(10), static_cast<int>(0xbeef100c));
    EXPECT_EQ(ids.itemAt(11), static_cast<int>(0xbeef1019));
    EXPECT_EQ(ids.itemAt(23), static_cast<int>(0xbeef1018));
    EXPECT_EQ(ids.itemAt(24), 0x1000100);
    EXPECT_EQ(ids.itemAt(86), 0x1004100);
    // The ids have a gap here, and looking for an absent id must not find a colour.
    EXPECT_FALSE(laf.isColourSpecified(static_cast<int>(0xbeef100b)));
}

TEST_F(QDLookAndFeelTest, SettingAColourRecordsItsIdOnce)
{
    QDLookAndFeel laf;
    laf.setCustomColor(QDLookAndFeel::buttonColorId, juce::Colour(0xff123456));
    laf.setCustomColor(0x7000001, juce::Colour(0x80aabbcc));
    laf.setCustomColor(0x7000001, juce::Colour(0x80aabbcd));
    // Three calls add one entry: the button id is in the table already, and the second call for
    // 0x7000001 replaces the colour without listing the id again. The new id goes behind the brand
    // rows, at index kBrandColorCount.
    EXPECT_EQ(laf.getCustomColorIds().size(), QDLookAndFeel::kBrandColorCount + 1);
    EXPECT_EQ(laf.getCustomColorIds().itemAt(QDLookAndFeel::kBrandColorCount), 0x7000001);
    EXPECT_EQ(laf.findColour(0x7000001).getARGB(), 0x80aabbcdu);
    EXPECT_EQ(laf.findColour(QDLookAndFeel::buttonColorId).getARGB(), 0xff123456u);
    // The argument counts table values, two to a row (id and ARGB), so 18 covers nine rows. The
    // button's row is among them, which is why its brand colour returns.
    laf.setColorsFromTable(2 * 9); // the first nine rows only
    EXPECT_EQ(laf.findColour(QDLookAndFeel::buttonColorId).getARGB(), 0xffffca27u);
}

TEST_F(QDLookAndFeelTest, ColourMapRoundTripsThroughXmlText)
{
    QDLookAndFeel source;
    // Random colours keep the round trip from passing merely because the target starts out with
    // the same brand values.
    source.setRandomColors();
    // Alpha 1, red 2, green 3 and blue 4 all differ, so two components swapped in writing or
    // reading would show.
    source.setCustomColor(0x7000001, juce::Colour(0x01020304));
    const juce::String text = source.createColorMapText();
    EXPECT_TRUE(text.startsWith("<look_and_feel_settings>"));
    // Own ids and opaque colours are negative 32-bit numbers in the file.
    EXPECT_TRUE(text.contains("color_id=\"-1091629055\""));
    QDLookAndFeel brand;
    // Exact components need the brand colours, as those of the source are random. Opaque black,
    // 0xff000000, is written as -16777216.
    EXPECT_TRUE(brand.createColorMapText().contains(
        "<custom_color color_id=\"-1091629055\" red=\"0\" green=\"0\" blue=\"0\" alpha=\"255\" argb=\"-16777216\""));

    QDLookAndFeel target;
    ASSERT_TRUE(target.applyColorMapText(text));
    ASSERT_EQ(target.getCustomColorIds().size(), source.getCustomColorIds().size());
    for (int i = 0; i < source.getCustomColorIds().size(); ++i) {
        const int id = source.getCustomColorIds().itemAt(i);
        EXPECT_EQ(target.getCustomColorIds().itemAt(i), id);
        EXPECT_EQ(target.findColour(id), source.findColour(id)) << std::hex << id;
    }
    // Written again, the map is the same text.
    EXPECT_EQ(target.createColorMapText(), text);
}

TEST_F(QDLookAndFeelTest, ColourMapThatDoesNotParseChangesNothing)
{
    // The last two are well-formed XML: one has the right root but no colour map, the other a
    // usable entry under the wrong root.
    const juce::String bad[] = {"", "garbage", "<look_and_feel_settings></look_and_feel_settings>",
                                "<other><customized_color_map><custom_color color_id=\"1\" "
                                "red=\"1\"></custom_color></customized_color_map></other>"};
    for (const auto& text : bad) {
        QDLookAndFeel laf;
        const juce::String before = laf.createColorMapText();
        EXPECT_FALSE(laf.applyColorMapText(text)) << text;
        EXPECT_EQ(laf.createColorMapText(), before);
    }
    // Missing components read as 255 and a missing id sets id -1.
    QDLookAndFeel laf;
    ASSERT_TRUE(laf.applyColorMapText("<look_and_feel_settings><customized_color_map>"
                                      "<custom_color color_id=\"-1091629047\" red=\"16\"></custom_color>"
                                      "<custom_color red=\"1\" green=\"2\" blue=\"3\" alpha=\"4\"></custom_color>"
                                      "</customized_color_map></look_and_feel_settings>"));
    // Red 16 is 0x10, and the missing green, blue and alpha give ff each. The id -1091629047 is
    // 0xbeef1009, the button colour.
    EXPECT_EQ(laf.findColour(QDLookAndFeel::buttonColorId).getARGB(), 0xff10ffffu);
    EXPECT_EQ(laf.findColour(-1).getARGB(), 0x04010203u);
}

TEST_F(QDLookAndFeelTest, RandomColoursKeepTextReadable)
{
    // One draw could meet the limits by luck, so several are tried, each on a new object.
    for (int round = 0; round < 20; ++round) {
        QDLookAndFeel laf;
        laf.setRandomColors();
        EXPECT_GE(laf.findColour(0x1000200).getAlpha(), 200);
        for (int id : {0x1000280, 0x1000282, 0x1001200})
            EXPECT_EQ(laf.findColour(id).getAlpha(), 0) << std::hex << id;
        for (int id : {0x1000201, 0x1000600}) {
            const juce::Colour c = laf.findColour(id);
            // Both constants are opaque, so this holds the alpha at 255 as well.
            EXPECT_TRUE(c == juce::Colours::black || c == juce::Colours::white) << std::hex << id;
        }
        EXPECT_EQ(laf.findColour(0x1000281).getAlpha(), 255);
        // Every other colour has alpha of at least 100.
        EXPECT_GE(laf.findColour(QDLookAndFeel::buttonColorId).getAlpha(), 100);
    }
}

TEST_F(QDLookAndFeelTest, TintImageRecoloursGreysAndRedsAndKeepsAlpha)
{
    const juce::Colour first(0xffffca27);
    const juce::Colour second(0xff87cefa);
    juce::Image icon(juce::Image::ARGB, 6, 1, true);
    icon.setPixelAt(0, 0, juce::Colour(0xff000000)); // black
    icon.setPixelAt(1, 0, juce::Colour(0xffffffff)); // white
    icon.setPixelAt(2, 0, juce::Colour(0xffff0000)); // pure red
    icon.setPixelAt(3, 0, juce::Colour(0xff808080)); // mid grey
    icon.setPixelAt(4, 0, juce::Colour(0xff102030)); // other colours stay
    icon.setPixelAt(5, 0, juce::Colour(0x00000000)); // transparent
    const juce::Image tinted = QDLookAndFeel::tintImage(icon, first, second);
    ASSERT_TRUE(tinted.isValid());
    EXPECT_EQ(tinted.getPixelAt(0, 0), juce::Colour(0xff000000));
    EXPECT_EQ(tinted.getPixelAt(1, 0), second);
    EXPECT_EQ(tinted.getPixelAt(2, 0), first);
    // A grey scales the second colour by its level over 255, rounded down: at 128, 0x87 (135)
    // becomes 67, 0xce (206) becomes 103 and 0xfa (250) becomes 125. Black and white are the ends
    // of the same rule, giving 0 and the whole second colour.
    EXPECT_EQ(tinted.getPixelAt(3, 0),
              juce::Colour(static_cast<uint8_t>(0x87 * 128 / 255), static_cast<uint8_t>(0xce * 128 / 255),
                           static_cast<uint8_t>(0xfa * 128 / 255)));
    // Just the alpha is compared for the pixel that is neither grey nor red.
    EXPECT_EQ(tinted.getPixelAt(4, 0).getARGB() & 0xff000000u, 0xff000000u);
    EXPECT_EQ(tinted.getPixelAt(5, 0).getAlpha(), 0);
    // Alpha is kept on translucent pixels too, and the source image is unchanged.
    juce::Image translucent(juce::Image::ARGB, 1, 1, true);
    translucent.setPixelAt(0, 0, juce::Colour(0x80ffffff));
    // JUCE holds ARGB pixels premultiplied, so a colour read back at half alpha can be off by
    // rounding, while the alpha itself is exact.
    EXPECT_EQ(QDLookAndFeel::tintImage(translucent, first, second).getPixelAt(0, 0).getAlpha(), 0x80);
    // Copies of a juce::Image share their pixels, so tinting in place would have changed the icon
    // too.
    EXPECT_EQ(icon.getPixelAt(1, 0), juce::Colour(0xffffffff));
    // RGB images come back with their pixels tinted.
    juce::Image rgb(juce::Image::RGB, 1, 1, true);
    rgb.setPixelAt(0, 0, juce::Colour(0xffff0000));
    EXPECT_EQ(QDLookAndFeel::tintImage(rgb, first, second).getPixelAt(0, 0), first);
}

TEST_F(QDLookAndFeelTest, BaseColourFollowsTheControlState)
{
    const juce::Colour colour(0xff4080c0);
    EXPECT_EQ(QDLookAndFeel::createBaseColor(colour, false, false, false), colour.withMultipliedSaturation(0.9f));
    EXPECT_EQ(QDLookAndFeel::createBaseColor(colour, true, false, false), colour.withMultipliedSaturation(1.3f));
    EXPECT_EQ(QDLookAndFeel::createBaseColor(colour, false, true, false),
              colour.withMultipliedSaturation(0.9f).contrasting(0.1f));
    // With both flags set the contrast is 0.2 alone; the 0.1 of the third argument is not added to
    // it.
    EXPECT_EQ(QDLookAndFeel::createBaseColor(colour, false, true, true),
              colour.withMultipliedSaturation(0.9f).contrasting(0.2f));
    // Pure red has saturation 1 already, so the factor 1.3 must be capped.
    EXPECT_LE(QDLookAndFeel::createBaseColor(juce::Colour(0xffff0000), true, false, false).getSaturation(), 1.0f);
}

} // namespace quendra::test
