/*
 * Checks how a window layout becomes text and is read back. The first test sends a layout through
 * createXml, toText and readText, once without a window rectangle and twice with one. The other
 * two hand readText literal strings, so they pin down what it accepts whatever toText writes. The
 * tests share no state: each one builds its own input and reads the outcome from the returned
 * Values, whose flags tell an absent part from a present but unusable one.
 */
#include "VelmoraStoredLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace quendra::test {

namespace {

// Returns a copy, so the result outlives the temporary pointer toText hands back. A null character
// pointer becomes "", because building a std::string from null is undefined; the smart pointer
// itself must not be null.
std::string textOf(const QDSmartPtr<QDString>& text) { return text->getText() != nullptr ? text->getText() : ""; }

// Builds a fresh element on each call. The widths 123 and 77 differ so that a mix-up of the two
// attributes shows after the round trip.
QDSmartPtr<QDXmlElement> bankSettings()
{
    QDSmartPtr<QDXmlElement> settings(new QDXmlElement(QDXmlTag("bank_mgr_settings")));
    QDXmlElement table(QDXmlTag("bank_table"));
    table.setIntAttribute("title_width", 123);
    table.setIntAttribute("auth_width", 77);
    settings->appendElement(1, table);
    return settings;
}

} // namespace

TEST(VelmoraStoredLayoutTest, StoredTextIsTheDimensionElementAndReadsBack)
{
    // The plug-in's form: no window rectangle, only the bank manager panel's own element.
    const QDSmartPtr<QDXmlElement> plugin = VelmoraStoredLayout::createXml(nullptr, bankSettings());
    EXPECT_STREQ(plugin->getTagName(), "app_visual_settings");
    const std::string stored = textOf(VelmoraStoredLayout::toText(*plugin));
    // With a start position of 0, rfind can match only at index 0, so this asks whether the text
    // begins with the element.
    EXPECT_EQ(stored.rfind("<dimension_settings>", 0), 0u) << stored;
    EXPECT_EQ(stored.find("app_visual_settings"), std::string::npos);
    EXPECT_EQ(stored.find("main_window_rect"), std::string::npos);

    const VelmoraStoredLayout::Values read = VelmoraStoredLayout::readText(stored.c_str());
    EXPECT_TRUE(read.hasDimensions);
    EXPECT_FALSE(read.hasWindowRect);
    // ASSERT rather than EXPECT, since the next lines dereference the pointer.
    ASSERT_NE(read.bankManagerSettings.get(), nullptr);
    const QDSmartPtr<QDXmlElement> table = read.bankManagerSettings->findFirstChild("bank_table");
    ASSERT_NE(table.get(), nullptr);
    EXPECT_EQ(table->getIntAttribute("title_width"), 123);
    EXPECT_EQ(table->getIntAttribute("auth_width"), 77);

    // The standalone form adds the window's rectangle and the panel's visibility.
    for (const bool shown : {true, false}) {
        // Four different numbers expose swapped fields, and the negative x shows that the sign
        // survives.
        const VelmoraStoredLayout::WindowRect rect{-40, 25, 1200, 700, shown};
        const QDSmartPtr<QDXmlElement> standalone = VelmoraStoredLayout::createXml(&rect, bankSettings());
        const std::string text = textOf(VelmoraStoredLayout::toText(*standalone));
        EXPECT_NE(text.find(shown ? "bank_mgr_displayed=\"QD_TRUE\"" : "bank_mgr_displayed=\"QD_FALSE\""),
                  std::string::npos)
            << text;
        const VelmoraStoredLayout::Values back = VelmoraStoredLayout::readText(text.c_str());
        ASSERT_TRUE(back.hasWindowRect);
        EXPECT_TRUE(back.windowRectUsable);
        EXPECT_EQ(back.windowRect.x, -40);
        EXPECT_EQ(back.windowRect.y, 25);
        EXPECT_EQ(back.windowRect.width, 1200);
        EXPECT_EQ(back.windowRect.height, 700);
        EXPECT_EQ(back.windowRect.bankManagerShown, shown);
        EXPECT_NE(back.bankManagerSettings.get(), nullptr);
    }
}

TEST(VelmoraStoredLayoutTest, DamagedTextKeepsTheDefaultLayout)
{
    struct Case {
        const char* name;
        const char* text;
        // The only outcome that varies between cases; the rectangle and the bank manager settings
        // must be absent in each.
        bool hasDimensions;
    };
    const Case cases[] = {
        {"null", nullptr, false},
        {"empty", "", false},
        {"not xml", "\x01\x02 qd_custom_app_values \xff", false},
        {"other root", "<app_visual_settings><bank_mgr_settings/></app_visual_settings>", false},
        {"cut in a tag", "<dimension_sett", false},
        {"empty dimensions", "<dimension_settings></dimension_settings>", true},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as all of them fail on the same lines.
        SCOPED_TRACE(c.name);
        // The first case passes a null pointer straight through, so readText has to accept null.
        const VelmoraStoredLayout::Values values = VelmoraStoredLayout::readText(c.text);
        EXPECT_EQ(values.hasDimensions, c.hasDimensions);
        EXPECT_FALSE(values.hasWindowRect);
        EXPECT_EQ(values.bankManagerSettings.get(), nullptr);
    }
}

TEST(VelmoraStoredLayoutTest, OnlyAWholeSensibleRectangleIsUsable)
{
    struct Case {
        const char* attributes;
        bool usable;
    };
    // Position may be negative but width and height must be at least 1: -100, -20 with size 1 x 1
    // passes, while width 0 fails.
    const Case cases[] = {
        {R"(x="10" y="20" width="800" height="600")", true},
        {R"(x="-100" y="-20" width="1" height="1")", true},
        {R"(y="20" width="800" height="600")", false},            // x missing
        {R"(x="10" y="20" width="800")", false},                  // height missing
        {R"(x="10" y="20" width="0" height="600")", false},       // empty
        {R"(x="10" y="20" width="-800" height="600")", false},    // negative
        {R"(x="10" y="20" width="800" height="70000")", false},   // larger than any screen
        {R"(x="900000" y="20" width="800" height="600")", false}, // far off every screen
        {R"(x="ten" y="20" width="wide" height="600")", false},   // not numbers (read as 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = std::string("<dimension_settings><main_window_rect ") + c.attributes
            + " bank_mgr_displayed=\"QD_TRUE\"/></dimension_settings>";
        const VelmoraStoredLayout::Values values = VelmoraStoredLayout::readText(text.c_str());
        // Says only that the element is present, so it holds for rejected rectangles too;
        // windowRectUsable has to be checked before the numbers are used.
        EXPECT_TRUE(values.hasWindowRect);
        EXPECT_EQ(values.windowRectUsable, c.usable);
        // The visibility flag is read even when the rectangle is rejected.
        EXPECT_TRUE(values.windowRect.bankManagerShown);
    }
    // Anything but "QD_TRUE" reads as hidden.
    const VelmoraStoredLayout::Values other = VelmoraStoredLayout::readText(
        R"(<dimension_settings><main_window_rect bank_mgr_displayed="true"/></dimension_settings>)");
    EXPECT_FALSE(other.windowRect.bankManagerShown);
}

} // namespace quendra::test
