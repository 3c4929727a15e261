#include "QDBreakpointEditor.h"
#include "QDInterfaceTest.h"
#include "QDMouseEvents.h"

#include <cstring>
#include <string>
#include <vector>

namespace quendra::test {

namespace {

struct Point {
    double x;
    double y;
};

// Counts the notifications an editor sends.
struct CountingListener : QDDataEditorListener {
    void dataEditorChanged(QDDataEditor*) override { ++calls; }
    int calls = 0;
};

std::vector<Point> pointsOf(const QDBreakpointEditor& editor)
{
    std::vector<Point> result;
    for (int32_t i = 0; i < editor.getPoints().size(); ++i)
        result.push_back({editor.getPoints().itemAt(i).x, editor.getPoints().itemAt(i).y});
    return result;
}

void load(QDBreakpointEditor& editor, const std::vector<Point>& points)
{
    editor.setData(points.data(), static_cast<uint32_t>(points.size() * sizeof(Point)));
}

// The block getData answers, decoded: count, then the points.
// The size is read through a reference, after the call that answers the block has set it.
std::vector<Point> decode(const void* data, const int32_t& byteSize, int32_t& count)
{
    std::memcpy(&count, data, 4);
    std::vector<Point> points(static_cast<size_t>((byteSize - 4) / 16));
    if (!points.empty())
        std::memcpy(points.data(), static_cast<const uint8_t*>(data) + 4, points.size() * 16);
    return points;
}

// One mouse action on the editor, in its own pixels.
enum class Action { press, drag, release, doubleClick };
struct Step {
    Action action;
    int x;
    int y;
};

void run(QDBreakpointEditor& editor, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        const juce::MouseEvent e =
            mouseAt(editor, s.x, s.y, juce::ModifierKeys::leftButtonModifier, s.action == Action::doubleClick ? 2 : 1);
        switch (s.action) {
        case Action::press:
            editor.mouseDown(e);
            break;
        case Action::drag:
            editor.mouseDrag(e);
            break;
        case Action::release:
            editor.mouseUp(e);
            break;
        case Action::doubleClick:
            editor.mouseDoubleClick(e);
            break;
        }
    }
}

constexpr double kGap = static_cast<double>(0.001f);

} // namespace

using QDBreakpointEditorTest = QDInterfaceTest;

TEST_F(QDBreakpointEditorTest, BlocksRoundTripAndIgnoreTrailingBytes)
{
    QDBreakpointEditor editor(16, QDFRange(0, 1), QDFRange(0, 1));
    int32_t size = 0;
    int32_t count = 0;
    std::vector<Point> points = decode(editor.getData(size), size, count);
    EXPECT_EQ(size, 36);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 0.0);
    EXPECT_EQ(points[0].y, 0.0);
    EXPECT_EQ(points[1].x, 1.0);
    EXPECT_EQ(points[1].y, 1.0);

    // 40 bytes: two whole records, the trailing 8 bytes are ignored.
    const double raw[5] = {0.0, 0.25, 1.0, 0.75, 123.0};
    editor.setData(raw, sizeof raw);
    points = decode(editor.getData(size), size, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(points[1].y, 0.75);

    // Forty points (more than a double click may make) load whole and come back whole.
    std::vector<Point> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({i / 39.0, (i % 7) / 6.0});
    load(editor, many);
    const void* data = editor.getData(size);
    EXPECT_EQ(size, 4 + 40 * 16);
    points = decode(data, size, count);
    EXPECT_EQ(count, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(points[i].x, many[i].x) << i;
        EXPECT_EQ(points[i].y, many[i].y) << i;
    }
    // An unchanged size keeps the block; an emptied editor answers a count of 0.
    EXPECT_EQ(editor.getData(size), data);
    editor.setData(nullptr, 0);
    points = decode(editor.getData(size), size, count);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(count, 0);
}

// The editor is 200 x 100: pixel (x, y) is the unit point (x / 200, 1 - y / 100).
TEST_F(QDBreakpointEditorTest, MouseTableMovesInsertsAndDeletesPoints)
{
    const std::vector<Point> three = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
    const std::vector<Point> tight = {{0.0, 0.0}, {0.4, 0.2}, {0.5, 0.5}, {0.6, 0.2}, {1.0, 1.0}};
    const std::vector<Point> squeezed = {{0.0, 0.0}, {0.4, 0.2}, {0.4005, 0.5}, {0.401, 0.2}, {1.0, 1.0}};
    struct Case {
        const char* name;
        std::vector<Point> start;
        int32_t maxPoints;
        std::vector<Step> steps;
        std::vector<Point> expected;
    };
    const std::vector<Case> cases = {
        {"first point moves only up and down",
         three,
         16,
         {{Action::press, 1, 99}, {Action::drag, 50, 40}, {Action::release, 50, 40}},
         {{0.0, 0.6}, {0.5, 0.5}, {1.0, 1.0}}},
        {"last point keeps x = 1",
         three,
         16,
         {{Action::press, 199, 1}, {Action::drag, 150, 80}},
         {{0.0, 0.0}, {0.5, 0.5}, {1.0, 0.2}}},
        {"inner point is held between its neighbours",
         tight,
         16,
         {{Action::press, 100, 50}, {Action::drag, 10, 30}},
         {{0.0, 0.0}, {0.4, 0.2}, {0.4 + kGap, 0.7}, {0.6, 0.2}, {1.0, 1.0}}},
        {"inner point dragged right and below the editor",
         tight,
         16,
         {{Action::press, 100, 50}, {Action::drag, 190, 130}},
         {{0.0, 0.0}, {0.4, 0.2}, {(0.6 - kGap), 0.0}, {0.6, 0.2}, {1.0, 1.0}}},
        {"neighbours closer than two gaps hold the point at the left one",
         squeezed,
         16,
         {{Action::press, 80, 50}, {Action::drag, 100, 50}},
         {{0.0, 0.0}, {0.4, 0.2}, {0.4 + kGap, 0.5}, {0.401, 0.2}, {1.0, 1.0}}},
        {"press away from every point drags nothing",
         three,
         16,
         {{Action::press, 60, 20}, {Action::drag, 100, 50}},
         three},
        {"release ends the drag",
         three,
         16,
         {{Action::press, 100, 50}, {Action::release, 100, 50}, {Action::drag, 120, 10}},
         three},
        {"double click on the middle point deletes it",
         three,
         16,
         {{Action::doubleClick, 100, 50}},
         {{0.0, 0.0}, {1.0, 1.0}}},
        {"double click away from the points inserts one in x order",
         three,
         16,
         {{Action::doubleClick, 60, 30}},
         {{0.0, 0.0}, {0.3, 0.7}, {0.5, 0.5}, {1.0, 1.0}}},
        {"double click at an existing x inserts before that point",
         {{0.0, 0.0}, {0.5, 0.9}, {1.0, 1.0}},
         16,
         {{Action::doubleClick, 100, 70}},
         {{0.0, 0.0}, {0.5, 0.3}, {0.5, 0.9}, {1.0, 1.0}}},
        {"double click on the first point never deletes it",
         three,
         16,
         {{Action::doubleClick, 0, 100}},
         {{0.0, 0.0}, {0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}}},
        {"double click on the last point never deletes it", three, 3, {{Action::doubleClick, 200, 0}}, three},
        {"a full editor adds nothing", three, 3, {{Action::doubleClick, 60, 30}}, three},
        {"a press then a double click that deletes the pressed point ends the drag",
         three,
         16,
         {{Action::press, 100, 50}, {Action::doubleClick, 100, 50}, {Action::drag, 150, 10}},
         {{0.0, 0.0}, {1.0, 1.0}}},
        {"a drag of the last point after an insertion writes nothing",
         three,
         16,
         {{Action::press, 199, 1}, {Action::doubleClick, 60, 30}, {Action::drag, 100, 90}},
         {{0.0, 0.0}, {0.3, 0.7}, {0.5, 0.5}, {1.0, 1.0}}},
    };
    for (const Case& c : cases) {
        QDBreakpointEditor editor(c.maxPoints, QDFRange(0, 1), QDFRange(0, 1));
        editor.setSize(200, 100);
        load(editor, c.start);
        run(editor, c.steps);
        const std::vector<Point> actual = pointsOf(editor);
        ASSERT_EQ(actual.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].x, c.expected[i].x, 1e-12) << c.name << " point " << i;
            EXPECT_NEAR(actual[i].y, c.expected[i].y, 1e-12) << c.name << " point " << i;
        }
    }
}

TEST_F(QDBreakpointEditorTest, DragLimitsAndStaleIndexAfterTheListShrinks)
{
    QDBreakpointEditor editor(16, QDFRange(0, 1), QDFRange(0, 1));
    editor.setSize(200, 100);
    load(editor, {{0.0, 0.0}, {0.4, 0.2}, {0.5, 0.5}, {0.6, 0.2}, {1.0, 1.0}});
    editor.mouseDown(mouseAt(editor, 100, 50));
    ASSERT_TRUE(editor.isDragging());
    EXPECT_EQ(editor.getDragIndex(), 2);
    EXPECT_DOUBLE_EQ(editor.getDragXLimits().minimum, 0.4 + kGap);
    EXPECT_DOUBLE_EQ(editor.getDragXLimits().minimum + editor.getDragXLimits().span, 0.6 - kGap);
    editor.mouseDown(mouseAt(editor, 199, 1));
    EXPECT_EQ(editor.getDragIndex(), 4);
    EXPECT_EQ(editor.getDragXLimits().minimum, 1.0);
    EXPECT_EQ(editor.getDragXLimits().span, 0.0);

    // The list is replaced under a running drag: the old index names no point and is never written.
    load(editor, {{0.0, 0.1}, {1.0, 0.9}});
    editor.mouseDrag(mouseAt(editor, 100, 50));
    ASSERT_EQ(editor.getPoints().size(), 2);
    EXPECT_EQ(editor.getPoints().itemAt(1).y, 0.9);
    load(editor, {});
    editor.mouseDown(mouseAt(editor, 0, 100));
    editor.mouseDrag(mouseAt(editor, 0, 50));
    editor.mouseDoubleClick(mouseAt(editor, 0, 100));
    EXPECT_EQ(editor.getPoints().size(), 1); // the double click inserted one point into the empty list

    // The edge hit distance is wider than the inner one.
    load(editor, {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    editor.mouseUp(mouseAt(editor, 0, 0));
    editor.mouseDown(mouseAt(editor, 14, 100)); // 0.07 from the first point
    EXPECT_TRUE(editor.isDragging());
    editor.mouseUp(mouseAt(editor, 0, 0));
    editor.mouseDown(mouseAt(editor, 106, 50)); // 0.03 from the middle point
    EXPECT_FALSE(editor.isDragging());
}

TEST_F(QDBreakpointEditorTest, MouseEditsNotifyOncePerLoopTurnAndLoadingNever)
{
    QDBreakpointEditor editor(16, QDFRange(0, 1), QDFRange(0, 1));
    editor.setSize(200, 100);
    CountingListener first;
    CountingListener second;
    editor.addListener(&first);
    editor.addListener(&first);
    editor.addListener(&second);
    EXPECT_EQ(editor.getListenerCount(), 2);

    load(editor, {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    pumpMessages(20);
    EXPECT_EQ(first.calls, 0);

    run(editor, {{Action::press, 100, 50}, {Action::drag, 90, 40}, {Action::drag, 80, 30}, {Action::drag, 70, 20}});
    EXPECT_EQ(first.calls, 0); // never from inside the mouse handler
    pumpUntil([&first] { return first.calls > 0; });
    pumpMessages(20);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);

    // A double click on a full editor changes nothing but still notifies.
    QDBreakpointEditor full(2, QDFRange(0, 1), QDFRange(0, 1));
    full.setSize(200, 100);
    full.addListener(&first);
    full.mouseDoubleClick(mouseAt(full, 60, 30, juce::ModifierKeys::leftButtonModifier, 2));
    pumpUntil([&first] { return first.calls > 1; });
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(full.getPoints().size(), 2);
}

TEST_F(QDBreakpointEditorTest, PaintsFrameArrowsLabelsAndPoints)
{
    QDBreakpointEditor editor(16, QDFRange(0.0, 10.0), QDFRange(-1.0, 2.0));
    editor.setSize(160, 160);
    load(editor, {{0.0, 0.2}, {0.3, 0.9}, {0.6, 0.4}, {1.0, 0.7}});
    const juce::Image shot = snapshot(editor);
    writeScreenshot(shot, "breakpoint_editor");

    const juce::Colour black(0xff000000);
    EXPECT_EQ(pixel(shot, 0, 0).getAlpha(), 0); // outside the rounded corner
    EXPECT_EQ(pixel(shot, 80, 120), black);
    // The vertical arrow runs along x = 2, the horizontal one along y = h - 2 (a 1-pixel line on a
    // pixel edge covers two columns or rows half each).
    const auto bluish = [](juce::Colour c) { return c.getBlue() > 100 && c.getRed() < 40 && c.getGreen() < 40; };
    EXPECT_TRUE(bluish(pixel(shot, 2, 80))) << pixel(shot, 2, 80).toDisplayString(true);
    EXPECT_TRUE(bluish(pixel(shot, 80, 158))) << pixel(shot, 80, 158).toDisplayString(true);
    // A point's circle of diameter 10: its rim is light, its centre (away from the line) stays dark.
    // Point (0.6, 0.4) stands at (96, 96).
    const auto light = [](juce::Colour c) { return c.getBrightness() > 0.4f; };
    EXPECT_TRUE(light(pixel(shot, 101, 96)) || light(pixel(shot, 100, 96)))
        << pixel(shot, 101, 96).toDisplayString(true);
    EXPECT_TRUE(light(pixel(shot, 96, 91)) || light(pixel(shot, 96, 90))) << pixel(shot, 96, 91).toDisplayString(true);
    EXPECT_FALSE(light(pixel(shot, 98, 98)));
    // The polyline passes through the middle of the segment from (48, 16) to (96, 96).
    EXPECT_TRUE(light(pixel(shot, 72, 56)) || light(pixel(shot, 73, 56)) || light(pixel(shot, 71, 56)));
    // The labels are drawn in blue: the top-left label area holds blue pixels.
    int bluePixels = 0;
    for (int y = 1; y < 9; ++y)
        for (int x = 5; x < 35; ++x)
            bluePixels += bluish(pixel(shot, x, y)) ? 1 : 0;
    EXPECT_GT(bluePixels, 5);

    // An emptied editor paints one circle at the bottom-left corner.
    load(editor, {});
    const juce::Image empty = snapshot(editor);
    int lit = 0;
    for (int y = 150; y < 160; ++y)
        for (int x = 0; x < 8; ++x)
            lit += light(pixel(empty, x, y)) && !bluish(pixel(empty, x, y)) ? 1 : 0;
    EXPECT_GT(lit, 2);
    EXPECT_FALSE(light(pixel(empty, 80, 80)));
}

} // namespace quendra::test
