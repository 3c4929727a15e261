/*
 * Checks the slider array from outside: data blocks go in and come out, hand-made mouse events and
 * typed text change values, and a snapshot shows the painted result. Mouse tests describe gestures
 * as lists of steps, which run() turns into events and passes straight to the array's handlers, so
 * no window or real mouse is involved. The array needs its size before such events, because
 * positions are turned into slider numbers and values by its width and height. Change
 * notifications arrive through the message loop, so the test that counts them pumps messages
 * before it looks.
 */
#include "QDInterfaceTest.h"
#include "QDMouseEvents.h"
#include "QDSliderArray.h"

#include <cstring>
#include <vector>

namespace quendra::test {

namespace {

struct CountingListener : QDDataEditorListener {
    void dataEditorChanged(QDDataEditor*) override { ++calls; }
    int calls = 0;
};

enum class Action { press, drag, release, doubleClick };
// One mouse event in the array's own coordinates. Positions outside the array are allowed, and
// several cases use them.
struct Step {
    Action action;
    int x;
    int y;
    int keys = 0; // juce::ModifierKeys flags besides the left button
};

void run(QDSliderArray& array, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        // The left button counts as held in each event, a release included, and a double click
        // differs only by its click count of 2.
        const juce::MouseEvent e = mouseAt(array, s.x, s.y, leftWith(s.keys), s.action == Action::doubleClick ? 2 : 1);
        switch (s.action) {
        case Action::press:
            array.mouseDown(e);
            break;
        case Action::drag:
            array.mouseDrag(e);
            break;
        case Action::release:
            array.mouseUp(e);
            break;
        case Action::doubleClick:
            array.mouseDoubleClick(e);
            break;
        }
    }
}

constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;

} // namespace

using QDSliderArrayTest = QDInterfaceTest;

TEST_F(QDSliderArrayTest, BlocksAndLayout)
{
    QDSliderArray array(16);
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(array.getData(size));
    // A 4-byte count and 16 doubles of 8 bytes: 4 + 16 * 8 = 132.
    ASSERT_EQ(size, 132);
    int32_t count = 0;
    std::memcpy(&count, data, 4);
    EXPECT_EQ(count, 16);
    for (int i = 0; i < 16; ++i) {
        double v = -1.0;
        // The doubles start at offset 4, which is not a multiple of 8, so they are copied out
        // instead of read through a double pointer.
        std::memcpy(&v, data + 4 + 8 * i, 8);
        EXPECT_EQ(v, 0.0) << i;
    }

    // 24 bytes set the first three values; 20 values keep the extra four stored but never answered.
    for (int i = 0; i < 16; ++i) {
        const double v = 0.5;
        // Each 8-byte block holds one value and starts again at slider 0, so sixteen of them do
        // not fill sixteen sliders. That is why slider 3 is still 0.0 below.
        array.setData(&v, 8);
    }
    std::vector<double> values(20, 0.0);
    for (int i = 0; i < 20; ++i)
        values[i] = i / 20.0;
    array.setData(values.data(), 24);
    EXPECT_EQ(array.getValue(2), 0.1);
    EXPECT_EQ(array.getValue(3), 0.0);
    // 165 bytes are 20 whole doubles and 5 bytes that make up no value. The answered block stays
    // at 16 values, while getValue still reaches number 19.
    array.setData(values.data(), 20 * 8 + 5);
    data = static_cast<const uint8_t*>(array.getData(size));
    EXPECT_EQ(size, 132);
    double last = 0.0;
    std::memcpy(&last, data + 4 + 8 * 15, 8);
    EXPECT_EQ(last, 15 / 20.0);
    EXPECT_EQ(array.getValue(19), 19 / 20.0);

    array.setSize(401, 120);
    EXPECT_EQ(array.getSliderAreaHeight(), 100);
    EXPECT_EQ(array.getValueLabel().getBounds(), juce::Rectangle<int>(0, 100, 401, 20));
    QDSliderArray four(4);
    four.setSize(401, 120);
    // 250 / (401 / 4) = 2.49: the third slider.
    const std::pair<int, int> under[] = {{0, 0}, {100, 0}, {101, 1}, {250, 2}, {400, 3}, {-3, 0}, {-200, -1}, {402, 4}};
    // The quotient is cut toward zero: -3 / 100.25 gives 0, but -200 / 100.25 gives -1 and 402 /
    // 100.25 gives 4. The result is not limited to 0..3, so a caller has to check it before using
    // it as an index.
    for (auto [x, index] : under)
        EXPECT_EQ(four.sliderIndexAt(x), index) << x;
}

// A 4-slider array, 401 x 120 (slider area 100): pixel row y is the value (120 - y) / 120.
TEST_F(QDSliderArrayTest, MouseTableSelectsAndSetsValues)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<double> expected; // the four values after the steps
        int32_t selected;
    };
    const double start[4] = {0.5, 0.5, 0.5, 0.5};
    // A plain drag stays with the slider chosen by the press, even at x = 300, and y = 30 stores
    // (120 - 30) / 120 = 0.75. With Shift, a drag from 0.5 to y = 0 covers a hundredth of the
    // distance to 1: 0.5 + 0.01 * 0.5 = 0.505. With Ctrl the slider under the pointer is chosen
    // anew on each drag; beyond the sides there is none, so nothing is written and the last
    // selection stays.
    const std::vector<Case> cases = {
        {"press selects without changing", {{Action::press, 250, 30}}, {0.5, 0.5, 0.5, 0.5}, 2},
        {"press with Ctrl at the bottom row stores 1/h",
         {{Action::press, 250, 119, kCtrl}},
         {0.5, 0.5, 1.0 / 120, 0.5},
         2},
        {"drag sets the selected value", {{Action::press, 50, 10}, {Action::drag, 300, 30}}, {0.75, 0.5, 0.5, 0.5}, 0},
        {"drag above the array stops at 1, below it at 0",
         {{Action::press, 150, 10}, {Action::drag, 150, -50}, {Action::press, 350, 10}, {Action::drag, 350, 500}},
         {0.5, 1.0, 0.5, 0.0},
         3},
        {"Shift moves a hundredth of the way",
         {{Action::press, 50, 60}, {Action::drag, 50, 0, kShift}},
         {0.505, 0.5, 0.5, 0.5},
         0},
        {"Ctrl sweeps across the sliders",
         {{Action::press, 10, 60, kCtrl}, {Action::drag, 150, 30, kCtrl}, {Action::drag, 350, 90, kCtrl}},
         {0.5, 0.75, 0.5, 0.25},
         3},
        {"Ctrl sweep leaving the array writes nothing outside it",
         {{Action::press, 150, 60, kCtrl},
          {Action::drag, -150, 0, kCtrl},
          {Action::drag, 450, 0, kCtrl},
          {Action::drag, 900, 110, kCtrl}},
         {0.5, 0.5, 0.5, 0.5},
         1},
        {"Ctrl above the array stores at most 1",
         {{Action::press, 150, 60}, {Action::drag, 150, -60, kCtrl}},
         {0.5, 1.0, 0.5, 0.5},
         1},
        {"drag without a selection changes nothing", {{Action::drag, 150, 30}}, {0.5, 0.5, 0.5, 0.5}, -1},
        {"double click selects and sets", {{Action::doubleClick, 250, 90}}, {0.5, 0.5, 0.25, 0.5}, 2},
        {"release changes nothing", {{Action::press, 50, 0}, {Action::release, 50, 0}}, {0.5, 0.5, 0.5, 0.5}, 0},
    };
    for (const Case& c : cases) {
        // A fresh array for each case, so no selection or value carries over from the one before.
        QDSliderArray array(4);
        array.setSize(401, 120);
        array.setData(start, sizeof start);
        run(array, c.steps);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(array.getValue(i), c.expected[i], 1e-9) << c.name << " slider " << i;
        EXPECT_EQ(array.getValue(4), 0.0) << c.name; // nothing stored past the array
        EXPECT_EQ(array.getSelected(), c.selected) << c.name;
    }
}

TEST_F(QDSliderArrayTest, ValueFieldFollowsSelectionAndTypedValuesAreLimited)
{
    QDSliderArray array(4);
    array.setSize(401, 120);
    juce::Label& label = array.getValueLabel();
    EXPECT_FALSE(label.isEditableOnSingleClick());
    array.mouseDown(mouseAt(array, 250, 60));
    EXPECT_TRUE(label.isEditableOnSingleClick());
    EXPECT_FALSE(label.isEditableOnDoubleClick());
    EXPECT_EQ(label.findColour(juce::Label::backgroundColourId), juce::Colour(0xff00ff00));
    // The press was at half height, yet the value is still 0: without Ctrl a press only selects.
    EXPECT_EQ(label.getText(), "0");
    array.mouseDrag(mouseAt(array, 250, 30));
    EXPECT_EQ(label.getText(), "0.75");

    // Numbers above 1 are cut to 1. Text that is not a number stores 0 and does not keep the old
    // value: "abc" follows 0.25 and gives 0.0.
    const std::pair<const char*, double> typed[] = {{"2", 1.0}, {".", 0.0}, {"0.25", 0.25}, {"abc", 0.0}};
    for (auto [text, value] : typed) {
        // The synchronous notification makes the label tell its listeners before setText returns,
        // so the value can be checked at once.
        label.setText(text, juce::sendNotificationSync);
        EXPECT_EQ(array.getValue(2), value) << text;
    }
    label.setText("2", juce::sendNotificationSync);
    EXPECT_EQ(label.getText(), "1");

    // The field's editor takes at most 8 characters of digits and the point.
    juce::TextEditor editor;
    // This call sets the input limits on the editor. Of "0.1x2345678" the x is dropped, and the
    // first 8 characters left are "0.123456".
    array.editorShown(&label, editor);
    editor.setText("12a.4-567890");
    editor.selectAll();
    editor.insertTextAtCaret("0.1x2345678");
    EXPECT_EQ(editor.getText(), "0.123456");

    // A press outside any slider clears the selection and the field.
    array.mouseDown(mouseAt(array, 500, 60));
    EXPECT_EQ(array.getSelected(), -1);
    EXPECT_EQ(label.getText(), "");
    EXPECT_FALSE(label.isEditableOnSingleClick());
    EXPECT_EQ(label.findColour(juce::Label::backgroundColourId), juce::Colour(0xff969696));
}

TEST_F(QDSliderArrayTest, EditsNotifyLaterAndLoadingNever)
{
    QDSliderArray array(4);
    array.setSize(401, 120);
    CountingListener listener;
    array.addListener(&listener);
    const double v[2] = {0.1, 0.2};
    array.setData(v, sizeof v);
    pumpMessages(20);
    EXPECT_EQ(listener.calls, 0);
    // Two drags in a row lead to a single call, and not before messages are pumped. The extra 20
    // ms below would reveal a second one.
    run(array, {{Action::press, 10, 10}, {Action::drag, 10, 20}, {Action::drag, 10, 30}});
    EXPECT_EQ(listener.calls, 0);
    pumpUntil([&listener] { return listener.calls > 0; });
    pumpMessages(20);
    EXPECT_EQ(listener.calls, 1);
    array.getValueLabel().setText("0.5", juce::sendNotificationSync);
    pumpUntil([&listener] { return listener.calls > 1; });
    EXPECT_EQ(listener.calls, 2);
}

TEST_F(QDSliderArrayTest, PaintsSlotsAndHandles)
{
    QDSliderArray array(4);
    array.setSize(401, 120); // bar width (401 - 1) / 4 - 1 = 99, travel 92
    const double values[4] = {1.0, 0.0, 0.5, 0.25};
    array.setData(values, sizeof values);
    array.mouseDown(mouseAt(array, 250, 60)); // selects slider 2
    const juce::Image shot = snapshot(array);
    writeScreenshot(shot, "slider_array");
    const juce::Colour slot(0xff404040);
    const juce::Colour handle(0xffffffff);
    const juce::Colour selected(0xff00ff00);
    EXPECT_EQ(pixel(shot, 0, 50), juce::Colour(0xff000000));   // x = 0 is the gap before the first bar
    // The first bar covers x = 1 to 99, and the next one starts at 101.
    EXPECT_EQ(pixel(shot, 100, 50), juce::Colour(0xff000000)); // the gap after it
    // Handle tops: value 1 at 4, value 0 at 96, value 0.5 at 50 (selected), value 0.25 at 73.
    const std::tuple<int, int, juce::Colour> probes[] = {
        {50, 4, handle},   {50, 11, handle},  {50, 3, slot},       {50, 12, slot},
        {150, 96, handle}, {150, 95, slot},   {250, 50, selected}, {250, 57, selected},
        {250, 58, slot},   {350, 73, handle}, {350, 72, slot},
    };
    // A handle's top is 4 + (1 - value) * 92, so 0.25 gives 4 + 69 = 73, and it is 8 rows high:
    // for value 1 it fills rows 4 to 11, with the slot's colour at 3 and 12.
    for (auto [x, y, colour] : probes)
        EXPECT_EQ(pixel(shot, x, y), colour) << x << "," << y;
}

} // namespace quendra::test
