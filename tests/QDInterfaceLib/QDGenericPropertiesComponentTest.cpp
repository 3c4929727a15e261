/*
 * Exercises QDGenericPropertiesComponent, a sheet of labelled input rows, through its public
 * methods and the widgets its rows expose. Rows are added by typed calls that return an index, and
 * that index is both the key for reading a value back and the row number in change callbacks. The
 * tests call listener methods directly or change widgets with synchronous notification; edits that
 * travel through the message loop are awaited by pumping it. Recorder collects the callbacks so
 * that whole sequences can be compared. The fixture keeps a QDLookAndFeel installed as JUCE's
 * default while a test body runs.
 */
#include "QDAppPersistentProps.h"
#include "QDBreakpointEditor.h"
#include "QDCommandIds.h"
#include "QDFakePlatformServices.h"
#include "QDGenericPropertiesComponent.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDSliderArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quendra::test {

namespace {

// Records every change callback.
struct Call {
    // 1 while a slider is being dragged and for colour changes, 0 for the other edits these tests
    // make.
    int32_t changing;
    int32_t row;
    // Carries the tag given to setChangeCallback, except for a colour row, which puts the packed
    // colour here instead.
    int64_t value;
    int64_t spare;
    // Member-wise equality lets a whole recorded sequence be compared with one EXPECT_EQ, so a
    // surplus, missing or reordered call fails as well.
    bool operator==(const Call&) const = default;
};

struct Recorder {
    // Static because the sheet takes a plain function pointer; the recorder itself comes back
    // through user, which must be the address given to setChangeCallback.
    static void callback(void* user, int32_t changing, int32_t row, int64_t value, int64_t spare)
    {
        static_cast<Recorder*>(user)->calls.push_back({changing, row, value, spare});
    }
    std::vector<Call> calls;
};

// The size is read through a reference, after the call that answers the block has set it.
std::vector<double> decodeDoubles(const void* data, const int32_t& byteSize, int32_t& count)
{
    // The block starts with a 4-byte count, so data must point to at least 4 bytes; rows that
    // answer nullptr must not be passed here.
    std::memcpy(&count, data, 4);
    // byteSize includes the count: a block of 16 doubles has 132 bytes and (132 - 4) / 8 gives 16.
    // The doubles begin 4 bytes in, where they need not be aligned, hence a memcpy and not a cast
    // pointer.
    std::vector<double> values(static_cast<size_t>((byteSize - 4) / 8));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(values.data(), static_cast<const uint8_t*>(data) + 4, values.size() * 8);
    return values;
}

} // namespace

class QDGenericPropertiesComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        // Set before the test body creates components, so that they pick up their colours and
        // drawing from laf.
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }
    void TearDown() override
    {
        // JUCE keeps only a reference to the default and does not own it. laf is a member and dies
        // after TearDown, so the default has to be cleared first; the components are locals of the
        // test body and are gone by now.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    QDLookAndFeel laf;
};

// Checks two separate geometries. While rows are added each one gets a provisional height,
// starting at y 32 with 5 pixels between rows; setSize then packs them from y 0 of the content
// with 2 pixels between them.
TEST_F(QDGenericPropertiesComponentTest, RowsAreStackedWhileBuildingAndPackedByTheLayout)
{
    QDGenericPropertiesComponent sheet(nullptr);
    const double values[3] = {0.1, 0.2, 0.3};
    // Two points as consecutive pairs, so the count passed with this array is 2 and not 4.
    const double points[4] = {0.0, 0.5, 1.0, 0.25};
    QDVector<juce::String> options;
    options.append("one");
    options.append("two");
    struct Expect {
        int32_t row;
        int buildHeight;  // provisional height while building
        int layoutHeight; // height after a layout of a 315-pixel sheet
        int widgetWidth;  // widget width after that layout
    };
    // The elements of a braced list are evaluated in order, so the rows are added from top to
    // bottom and row i of the sheet belongs to entry i. Moving an entry changes the row numbers
    // used further down.
    const std::vector<Expect> expected = {
        {sheet.addColourInputter("Colour", juce::Colours::red), 50, 76, 153},
        {sheet.addSliderArrayInputter("Array", 3, values), 120, 120, 153},
        {sheet.addBreakpointInputter("Curve", 2, points), 160, 160, 153},
        {sheet.addToggleInputter("Toggle", true), 25, 20, 20},
        {sheet.addComboInputter("Choice", options, 1), 25, 20, 153},
        {sheet.addTextInputter("Description (128 char)", 128, 10, "text"), 205, 205, 153},
        {sheet.addIntSliderInputter("Integer", QDIRange(0, 127), 64), 25, 20, 153},
        {sheet.addDoubleSliderInputter("Real", QDFRange(-1.0, 2.0), 0.5), 25, 20, 153},
        {sheet.addSkewedSliderInputter("Frequency", QDFRange(20.0, 20000.0), 440.0, 1020.0), 25, 20, 153},
    };
    ASSERT_EQ(sheet.getRowCount(), 9);
    int y = 32;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto* row = sheet.getRow(expected[i].row);
        ASSERT_EQ(expected[i].row, static_cast<int32_t>(i));
        EXPECT_EQ(row->rowY, y) << i;
        EXPECT_EQ(row->rowHeight, expected[i].buildHeight) << i;
        EXPECT_EQ(row->label->getBounds(), juce::Rectangle<int>(10, y, 150, expected[i].buildHeight)) << i;
        y += expected[i].buildHeight + 5;
    }
    // The nine heights sum to 660 and nine gaps of 5 add 45, so with the start at 32 the next row
    // would begin at 737.
    EXPECT_EQ(sheet.getNextRowY(), y);
    EXPECT_EQ(sheet.getWidestRow(), 350); // a 200-wide widget at 150
    // While building, the toggle is 50 wide and as high as its row; the layout below shrinks it to
    // a square of 20.
    EXPECT_EQ(sheet.getRow(3)->toggle->getBounds(), juce::Rectangle<int>(150, 32 + 50 + 5 + 120 + 5 + 160 + 5, 50, 25));

    sheet.setSize(315, 600);
    // Rows now sit inside the viewport's content, which itself starts 32 pixels down, so their y
    // restarts at 0.
    y = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto* row = sheet.getRow(static_cast<int32_t>(i));
        // Exactly one widget pointer is expected to be set per row. The casts give the branches
        // one common type, which the conditional operator needs.
        juce::Component* widget = row->colourSelector != nullptr ? static_cast<juce::Component*>(row->colourSelector)
            : row->dataEditor != nullptr                         ? static_cast<juce::Component*>(row->dataEditor)
            : row->toggle != nullptr                             ? static_cast<juce::Component*>(row->toggle)
            : row->comboBox != nullptr                           ? static_cast<juce::Component*>(row->comboBox)
            : row->textEditor != nullptr                         ? static_cast<juce::Component*>(row->textEditor)
            : row->intSlider != nullptr                          ? static_cast<juce::Component*>(row->intSlider)
                                                                 : static_cast<juce::Component*>(row->realSlider);
        // For the colour row this is 76, half of the widget width 153 rounded down. Its label
        // stays 20 high and is centred: 0 + 76 / 2 - 10 puts it at y 28.
        const int h = expected[i].layoutHeight;
        EXPECT_EQ(widget->getBounds(), juce::Rectangle<int>(150, y, expected[i].widgetWidth, h)) << i;
        EXPECT_EQ(row->label->getBounds(), juce::Rectangle<int>(5, y + h / 2 - 10, 150, 20)) << i;
        y += h + 2;
    }
    // The loop leaves y at 679: heights of 661 plus nine gaps of 2. The last gap is replaced by a
    // margin of 5, giving 682, which is also the content height y + 3. The content width 305 is
    // the sheet's 315 less 10.
    EXPECT_EQ(sheet.getNextRowY(), y - 2 + 5);
    EXPECT_EQ(sheet.getContentArea(), juce::Rectangle<int>(0, 0, 305, y + 3));
    EXPECT_EQ(sheet.getContent().getBounds(), sheet.getContentArea());
    EXPECT_EQ(sheet.getDescriptionLabel().getBounds(), juce::Rectangle<int>(2, 2, 272, 25));
    EXPECT_EQ(sheet.getViewport().getBounds(), juce::Rectangle<int>(0, 32, 315, 600));
    EXPECT_EQ(sheet.getStayPutButton().getBounds(), juce::Rectangle<int>(292, 6, 18, 18));
    EXPECT_EQ(sheet.getHelpButton().getBounds(), juce::Rectangle<int>(272, 6, 18, 18));

    // A sheet narrower than 262 pixels keeps colour rows 50 high; the content is never below 300 wide.
    sheet.setSize(261, 600);
    EXPECT_EQ(sheet.getRow(0)->colourSelector->getHeight(), 50);
    EXPECT_EQ(sheet.getContentArea().getWidth(), 300);
    sheet.setSize(262, 600);
    EXPECT_EQ(sheet.getRow(0)->colourSelector->getHeight(), 50);

    // Slider ranges, steps and the skew about a mid value.
    const auto* integer = sheet.getRow(6)->intSlider;
    // QDIRange and QDFRange take a start and a length, not two ends. Here the start is 0, so the
    // maximum equals the length, but QDFRange(20.0, 20000.0) runs from 20 to 20020.
    EXPECT_EQ(integer->getMinimum(), 0.0);
    EXPECT_EQ(integer->getMaximum(), 127.0);
    EXPECT_EQ(integer->getInterval(), 1.0);
    // Interval 0 means a continuous slider in JUCE, whereas integer rows move in steps of 1.
    EXPECT_EQ(sheet.getRow(7)->realSlider->getInterval(), 0.0);
    // The skew that puts a mid value at the centre of the track is log(0.5) / log(p), with p the
    // position of the mid value in the range. Here p is (1020 - 20) / 20000 = 0.05. Reading 20000
    // as the upper end would give p = 1000 / 19980 and miss the tolerance of 1e-12.
    EXPECT_NEAR(sheet.getRow(8)->realSlider->getSkewFactor(), std::log(0.5) / std::log(0.05), 1e-12);
    EXPECT_NEAR(sheet.getRow(8)->realSlider->getSkewFactor(), 0.2314, 1e-4);
    EXPECT_EQ(sheet.getRow(8)->realSlider->getValue(), 440.0);
    // The formula breaks down at the ends, where p is 0 or 1. A mid value on the lower end, 20, is
    // expected to give 0.5 and one on the upper end, 20020, to give 2.0; mid values outside the
    // range leave the slider linear at 1.0.
    const std::tuple<double, double> skews[] = {{20.0, 0.5}, {20020.0, 2.0}, {30000.0, 1.0}, {10.0, 1.0}};
    for (auto [mid, factor] : skews) {
        QDGenericPropertiesComponent other(nullptr);
        other.addSkewedSliderInputter("f", QDFRange(20.0, 20000.0), 440.0, mid);
        EXPECT_DOUBLE_EQ(other.getRow(0)->realSlider->getSkewFactor(), factor) << mid;
    }

    // An empty range gives a disabled slider one unit long, never one of length 0.
    QDGenericPropertiesComponent empty(nullptr);
    // Length 0 makes these ranges empty: one starts at -1, the other at 0.5.
    empty.addIntSliderInputter("none", QDIRange(-1, 0), 0);
    empty.addDoubleSliderInputter("none", QDFRange(0.5, 0.0), 0.5);
    for (int32_t row = 0; row < 2; ++row) {
        const juce::Slider* s = row == 0 ? static_cast<juce::Slider*>(empty.getRow(0)->intSlider)
                                         : static_cast<juce::Slider*>(empty.getRow(1)->realSlider);
        EXPECT_EQ(s->getMaximum() - s->getMinimum(), 1.0) << row;
        EXPECT_FALSE(s->isEnabled()) << row;
    }
    empty.setSize(400, 200);
    // No pixel is compared; this only runs the painting code over rows whose range was empty.
    snapshot(empty);

    // setDescription grows the sheet to the widest row and the rows' height.
    QDGenericPropertiesComponent described(nullptr, "Parameters");
    described.addToggleInputter("t", false);
    described.setDescription("Oscillator");
    EXPECT_EQ(described.getDescriptionLabel().getText(), "Oscillator");
    // The width is the widest row, 350, plus 5, although the sheet's only toggle is far narrower
    // than the 200 pixels counted for a widget. The height is the 32 above the rows, one
    // provisional row of 25 and its gap of 5.
    EXPECT_EQ(described.getWidth(), 355);
    EXPECT_EQ(described.getHeight(), 32 + 25 + 5);
}

// Every row starts with a value that differs from the default of its getter (true, 2, "name", 3,
// 0.25), so a getter that merely returned its default would fail here.
TEST_F(QDGenericPropertiesComponentTest, ValuesReadBackByRowWithDefaultsForOtherKinds)
{
    QDGenericPropertiesComponent sheet(nullptr);
    std::vector<double> eight(8, 0.5);
    std::vector<double> twenty(20);
    for (int i = 0; i < 20; ++i)
        twenty[i] = i / 20.0;
    std::vector<double> manyPoints;
    for (int i = 0; i < 20; ++i) {
        // Each point is a pair. Dividing by 19 spreads the 20 first coordinates over 0 to 1 with
        // both ends included.
        manyPoints.push_back(i / 19.0);
        manyPoints.push_back(0.5);
    }
    QDVector<juce::String> options;
    options.append("a");
    options.append("b");
    options.append("c");
    const int32_t eightRow = sheet.addSliderArrayInputter("eight", 8, eight.data());
    const int32_t twentyRow = sheet.addSliderArrayInputter("twenty", 20, twenty.data());
    const int32_t curveRow = sheet.addBreakpointInputter("curve", 20, manyPoints.data());
    const int32_t toggleRow = sheet.addToggleInputter("toggle", true);
    const int32_t comboRow = sheet.addComboInputter("combo", options, 2);
    const int32_t textRow = sheet.addTextInputter("Label (18 char)", 18, 1, "name");
    const int32_t intRow = sheet.addIntSliderInputter("int", QDIRange(-5, 10), 3);
    const int32_t realRow = sheet.addDoubleSliderInputter("real", QDFRange(0.0, 1.0), 0.25);

    int32_t size = 0;
    int32_t count = 0;
    // The order in which arguments are evaluated is unspecified. Were size passed by value it
    // could still be 0 here, (0 - 4) / 8 would truncate to 0 and no doubles would be decoded.
    std::vector<double> values = decodeDoubles(sheet.getDataValue(eightRow, size), size, count);
    // A slider array always answers 16 values here: 8 inputs are filled up with zeros, and of 20
    // inputs the first 16 are kept.
    EXPECT_EQ(count, 16);
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values[7], 0.5);
    EXPECT_EQ(values[8], 0.0);
    EXPECT_EQ(values[15], 0.0);
    values = decodeDoubles(sheet.getDataValue(twentyRow, size), size, count);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(values[15], 15 / 20.0);
    // This call also writes size, which the next check reads, so the two must stay in this order.
    EXPECT_EQ(sheet.getDataValue(curveRow, size) != nullptr, true);
    // 324 bytes: the 4-byte count and 20 points of two doubles each. Unlike the slider array, the
    // curve is not cut to 16 entries.
    EXPECT_EQ(size, 4 + 20 * 16); // shows all 20 points
    // ... but a double click adds no further point.
    auto* curve = dynamic_cast<QDBreakpointEditor*>(sheet.getRow(curveRow)->dataEditor);
    curve->mouseDoubleClick(mouseAt(*curve, 10, 10, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(curve->getPoints().size(), 20);

    EXPECT_TRUE(sheet.getToggleValue(toggleRow));
    EXPECT_EQ(sheet.getComboIndex(comboRow), 2);
    EXPECT_EQ(sheet.getTextValue(textRow), "name");
    EXPECT_EQ(sheet.getIntSliderValue(intRow), 3);
    EXPECT_EQ(sheet.getDoubleSliderValue(realRow), 0.25);
    // The text row keeps at most its maximum length.
    sheet.getRow(textRow)->textEditor->insertTextAtCaret("abcdefghijklmnopqrstuvwxyz");
    // The row already holds "name", so the 26 inserted letters would make 30 characters without
    // the limit of 18.
    EXPECT_EQ(sheet.getTextValue(textRow).length(), 18);

    // Another kind, or no such row: the defaults.
    for (int32_t row : {realRow, 99, -1}) {
        EXPECT_FALSE(sheet.getToggleValue(row));
        EXPECT_EQ(sheet.getComboIndex(row), 0);
        EXPECT_EQ(sheet.getTextValue(row), "");
        EXPECT_EQ(sheet.getIntSliderValue(row), 0);
        EXPECT_EQ(sheet.getDataValue(row, size), nullptr);
        // size still held 324 from the curve when the loop began, so the first pass shows that a
        // refused read resets it.
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(sheet.getDoubleSliderValue(intRow), 0.0);
}

// Compares complete call sequences, so the order of the edits below and of the expected list
// belong together. Synchronous notification makes the widget calls arrive before the statement
// returns.
TEST_F(QDGenericPropertiesComponentTest, EditsReachTheCallbackWithTheirRowAndTag)
{
    QDGenericPropertiesComponent sheet(nullptr);
    QDVector<juce::String> options;
    options.append("a");
    options.append("b");
    const double values[2] = {0.1, 0.2};
    const int32_t textRow = sheet.addTextInputter("text", 10, 1, "");
    const int32_t toggleRow = sheet.addToggleInputter("toggle", false);
    const int32_t comboRow = sheet.addComboInputter("combo", options, 0);
    const int32_t arrayRow = sheet.addSliderArrayInputter("array", 2, values);
    const int32_t sliderRow = sheet.addDoubleSliderInputter("real", QDFRange(0.0, 1.0), 0.0);
    const int32_t colourRow = sheet.addColourInputter("colour", juce::Colours::white);
    sheet.setSize(400, 800);
    Recorder recorder;
    // Wider than 32 bits, so a tag that was cut to an int on its way through the sheet would not
    // match.
    constexpr int64_t kTag = 0x123456789abLL;
    sheet.setChangeCallback(&Recorder::callback, &recorder, kTag);
    // The initial values were set with asynchronous notification: the choice row's arrives first.
    pumpUntil([&recorder] { return !recorder.calls.empty(); });
    // Pumps a little longer before clearing, so that a late initial notification does not end up
    // among the edits compared below.
    pumpMessages(30);
    recorder.calls.clear();

    // Return and loss of focus each report the text row, even though the text did not change in
    // between.
    sheet.textEditorReturnKeyPressed(*sheet.getRow(textRow)->textEditor);
    sheet.textEditorFocusLost(*sheet.getRow(textRow)->textEditor);
    sheet.getRow(toggleRow)->toggle->setToggleState(true, juce::sendNotificationSync);
    sheet.getRow(comboRow)->comboBox->setSelectedId(2, juce::sendNotificationSync);
    // A slider drag: calls with changing 1, then one with changing 0 at the end.
    auto* slider = sheet.getRow(sliderRow)->realSlider;
    // The drag state is entered and left only through these two listener calls. The values 0.3 and
    // 0.4 fall inside it and report changing 1, the end itself reports 0, and the later 0.5 is an
    // ordinary edit with 0. Each value differs from the last because JUCE sends nothing for an
    // unchanged one.
    sheet.sliderDragStarted(slider);
    slider->setValue(0.3, juce::sendNotificationSync);
    slider->setValue(0.4, juce::sendNotificationSync);
    sheet.sliderDragEnded(slider);
    slider->setValue(0.5, juce::sendNotificationSync);
    const std::vector<Call> expected = {
        {0, textRow, kTag, 0},   {0, textRow, kTag, 0},   {0, toggleRow, kTag, 0}, {0, comboRow, kTag, 0},
        {1, sliderRow, kTag, 0}, {1, sliderRow, kTag, 0}, {0, sliderRow, kTag, 0}, {0, sliderRow, kTag, 0},
    };
    EXPECT_EQ(recorder.calls, expected);

    // A data editor edit arrives after the message loop ran.
    recorder.calls.clear();
    auto* array = sheet.getRow(arrayRow)->dataEditor;
    array->mouseDown(mouseAt(*array, 5, 10));
    array->mouseDrag(mouseAt(*array, 5, 20));
    // Nothing may arrive during the mouse events themselves. The extra pumping after the first
    // call gives a second one time to show up: press and drag together must yield exactly one.
    EXPECT_TRUE(recorder.calls.empty());
    pumpUntil([&recorder] { return !recorder.calls.empty(); });
    pumpMessages(20);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{0, arrayRow, kTag, 0}}));

    // A colour row reports the colour as 0xRRGGBBAA with changing 1.
    recorder.calls.clear();
    sheet.getRow(colourRow)->colourSelector->setCurrentColour(juce::Colour(0xffff0000), juce::sendNotificationSync);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // JUCE packs a colour as 0xAARRGGBB, so opaque red 0xffff0000 has to become 0xff0000ff. The
    // value must also stay positive in 64 bits, with no sign extension from the top bit.
    EXPECT_EQ(recorder.calls[0], (Call{1, colourRow, 0xff0000ffLL, 0}));
    sheet.getRow(colourRow)->colourSelector->setCurrentColour(juce::Colour(0x80102030), juce::sendNotificationSync);
    // Four different bytes show that each channel lands in its place: 0x80102030 becomes
    // 0x10203080, with the alpha moved to the end.
    EXPECT_EQ(recorder.calls[1].value, 0x10203080LL);

    // Without a callback, edits only change the widgets.
    sheet.setChangeCallback(nullptr, nullptr, 0);
    sheet.getRow(toggleRow)->toggle->setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

// Notifications queued while rows are added are delivered only once the message loop runs, which
// is after setChangeCallback, so they still reach the recorder. Rows 2 and 4 stay silent because
// 0.0 and white are what their widgets already hold.
TEST_F(QDGenericPropertiesComponentTest, RowsSetWithAsynchronousNotificationCallBackAfterTheCallbackIsSet)
{
    QDGenericPropertiesComponent sheet(nullptr);
    QDVector<juce::String> options;
    options.append("a");
    options.append("b");
    sheet.addComboInputter("combo", options, 1);
    sheet.addDoubleSliderInputter("changed", QDFRange(0.0, 1.0), 0.5);
    sheet.addDoubleSliderInputter("unchanged", QDFRange(0.0, 1.0), 0.0);
    sheet.addColourInputter("red", juce::Colours::red);
    sheet.addColourInputter("white", juce::Colours::white);
    Recorder recorder;
    sheet.setChangeCallback(&Recorder::callback, &recorder, 7);
    pumpUntil([&recorder] { return recorder.calls.size() >= 3; });
    // Leaves time for unwanted calls from rows 2 and 4, or for repeats, which would make the list
    // longer than expected.
    pumpMessages(50);
    std::vector<int32_t> rows;
    for (const Call& c : recorder.calls)
        rows.push_back(c.row);
    // Sorted because only the set of rows and the absence of repeats matter here, not the order of
    // arrival.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 3}));
}

// The help button needs three things at once: settings, the show_help_buttons flag and a help page
// key. The test gives the key again or sends toggleContextHelp after each change of the flag, as
// those are the points where the sheet is expected to read it.
TEST_F(QDGenericPropertiesComponentTest, HelpAndStayPutButtons)
{
    // Stands in for the platform while the test runs and records in opened what the sheet asks it
    // to open, so no browser is started.
    QDFakePlatformServices services;
    QDAppPersistentProps props("qd_sheet_test", "qd_sheet_test");
    {
        QDGenericPropertiesComponent withoutSettings(nullptr);
        withoutSettings.setHelpPageKey("osc");
        EXPECT_FALSE(withoutSettings.getHelpButton().isVisible());
        EXPECT_FALSE(withoutSettings.getStayPutButton().isVisible());
        EXPECT_EQ(withoutSettings.getDescriptionLabel().getText(), "No Description");
        EXPECT_EQ(withoutSettings.getStayPutButton().getTooltip(), "Stay put mode");
        EXPECT_EQ(withoutSettings.getHelpButton().getTooltip(), "Context Help");
    }
    QDGenericPropertiesComponent sheet(&props);
    EXPECT_FALSE(sheet.getHelpButton().isVisible());
    sheet.setHelpPageKey("osc");
    EXPECT_FALSE(sheet.getHelpButton().isVisible());
    props.setBool("show_help_buttons", true);
    sheet.setHelpPageKey("osc");
    EXPECT_TRUE(sheet.getHelpButton().isVisible());
    props.setBool("show_help_buttons", false);
    sheet.handleCommandMessage(QDCommandIds::toggleContextHelp);
    EXPECT_FALSE(sheet.getHelpButton().isVisible());
    props.setBool("show_help_buttons", true);
    sheet.handleCommandMessage(QDCommandIds::toggleContextHelp);
    EXPECT_TRUE(sheet.getHelpButton().isVisible());
    // With the flag on, a sheet built with a second constructor argument shows the button at once,
    // without a call to setHelpPageKey.
    EXPECT_TRUE(QDGenericPropertiesComponent(&props, "x").getHelpButton().isVisible());

    // HELP opens the page of the key.
    QDInterfaceLibGlobals::getInstance()->setUserGuideRoot("https://example.org/guide/");
    QDInterfaceLibGlobals::getInstance()->setHelpPage("osc", "oscillator.html");
    sheet.buttonClicked(&sheet.getHelpButton());
    ASSERT_EQ(services.opened.size(), 1);
    // Only the end is compared, so the check does not depend on how the guide root and the page
    // name are joined.
    EXPECT_TRUE(services.opened[0].endsWith("oscillator.html")) << services.opened[0];

    // Pinning keeps the sheet shown; un-pinning hides it.
    sheet.getStayPutButton().setVisible(true);
    sheet.setVisible(true);
    // The synchronous notification runs the sheet's handler before the next line. isVisible reads
    // the component's own flag, so the sheet needs neither a parent nor a window.
    sheet.getStayPutButton().setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(sheet.isStayPut());
    EXPECT_TRUE(sheet.isVisible());
    sheet.getStayPutButton().setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(sheet.isStayPut());
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(QDGenericPropertiesComponentTest, PaintsItsFrameAndMovesWhenDraggable)
{
    // Declared before the sheet so that it outlives it. The sheet's position, checked after the
    // drag, is relative to this parent.
    juce::Component parent;
    parent.setSize(800, 600);
    QDGenericPropertiesComponent sheet(nullptr, "Sheet");
    parent.addAndMakeVisible(sheet);
    sheet.setColours(juce::Colour(0xff203040), juce::Colour(0xff000040), juce::Colour(0xffffff00));
    sheet.setBounds(100, 100, 300, 200);
    const juce::Image shot = snapshot(sheet);
    // The corner must stay fully transparent, while the middle of the top edge and the right edge
    // at x 299 carry the frame colour. Frame pixels get a tolerance of 8; the fill colours must
    // match exactly.
    EXPECT_EQ(pixel(shot, 0, 0).getAlpha(), 0);
    EXPECT_EQ(pixel(shot, 150, 150), juce::Colour(0xff203040));
    EXPECT_TRUE(near(pixel(shot, 150, 0), juce::Colour(0xffffff00), 8)) << pixel(shot, 150, 0).toDisplayString(true);
    EXPECT_TRUE(near(pixel(shot, 299, 100), juce::Colour(0xffffff00), 8));
    // Without settings the help and stay-put buttons are hidden, so the bare title bar shows at
    // this place.
    EXPECT_EQ(pixel(shot, 280, 16), juce::Colour(0xff000040)); // title bar, right of the label

    // Label colours contrast with what they stand on: light text on a dark title, black on light rows.
    sheet.addToggleInputter("row", false);
    sheet.setColours(juce::Colour(0xffe6e6e6), juce::Colour(0xff000040), juce::Colour(0xffffff00));
    // Called directly so that the label colours are worked out again from the new background and
    // title colours.
    sheet.lookAndFeelChanged();
    EXPECT_GT(sheet.getDescriptionLabel().findColour(juce::Label::textColourId).getPerceivedBrightness(), 0.3f);
    EXPECT_EQ(sheet.getRow(0)->label->findColour(juce::Label::textColourId), juce::Colours::black);
    EXPECT_TRUE(sheet.getStayPutButton().getNormalImage().isValid());
    EXPECT_TRUE(sheet.getHelpButton().getDownImage().isValid());

    // Dragging moves the sheet only when it is draggable.
    sheet.mouseDown(mouseAt(sheet, 10, 12));
    sheet.mouseDrag(mouseAt(sheet, 60, 42));
    EXPECT_EQ(sheet.getPosition(), juce::Point<int>(100, 100));
    sheet.setDraggable(true);
    // No new press is needed: the distance is taken from the one at (10, 12), made while dragging
    // was still off. Moving to (60, 42) shifts the sheet by (50, 30), from (100, 100) to (150,
    // 130).
    sheet.mouseDrag(mouseAt(sheet, 60, 42));
    EXPECT_EQ(sheet.getPosition(), juce::Point<int>(150, 130));
}

} // namespace quendra::test
