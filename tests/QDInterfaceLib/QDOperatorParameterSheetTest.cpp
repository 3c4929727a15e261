/*
 * Checks that a property sheet and an operator stay in step, using the sheet's real widgets.
 * Building the binding on a sheet and an operator fills the sheet with rows. A test then edits a
 * widget and reads the outcome back from the operator. Slider, combo box and toggle edits are
 * applied within the notifying call, while array and curve edits arrive through the message loop,
 * so those tests pump until the binding's applied count rises. Registered operators are cloned
 * from prototypes, and SheetProbe serves where setter calls must be counted or data compared
 * exactly.
 */
#include "QDBreakpointEditor.h"
#include "QDGenericPropertiesComponent.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorParameterSheet.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDSliderArray.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quendra::test {

namespace {

// An operator with one parameter of every kind (and one of a type no row shows) that records what its
// setters were given. Its breakpoint set takes any number of points.
class SheetProbe : public QDOperator {
public:
    explicit SheetProbe(QDRenderEngineAttributes* owner) : QDOperator(owner) {}
    QDObject* clone() const override { return new SheetProbe(*this); }
    const char* getClassName() const override { return "SheetProbe"; }
    void* getAttributeBlock() override { return &real; }
    int32_t getAttributeBlockSize() const override { return sizeof real; }
    void setAttributes(const void*) override {}

    int32_t getParameterCount() const override { return 7; }
    const char* getParameterName(int32_t index) const override
    {
        static const char* const names[] = {"Real", "Integer", "Choice", "Switch", "Steps", "Curve", "Hidden"};
        return index >= 0 && index < 7 ? names[index] : nullptr;
    }
    int32_t getParameterType(int32_t index) const override
    {
        // The last code, 5, is the type that gets no row, so seven parameters make six rows. It
        // sits at the end so that row and parameter indices agree for the other six.
        static const int32_t types[] = {QD_PARAMETER_REAL,
                                        QD_PARAMETER_INTEGER,
                                        QD_PARAMETER_ENUMERATION,
                                        QD_PARAMETER_BOOLEAN,
                                        QD_PARAMETER_VALUE_ARRAY,
                                        QD_PARAMETER_BREAKPOINTS,
                                        5};
        return index >= 0 && index < 7 ? types[index] : QD_PARAMETER_NONE;
    }
    // The arguments are minimum and span, not minimum and maximum: the range runs from -1 up to,
    // but not including, 1.
    QDFRange getRealParameterRange(int32_t) const override { return QDFRange(-1.0, 2.0); }
    bool hasRealParameterDefault(int32_t) const override { return true; }
    double getRealParameterDefault(int32_t) const override { return 0.0; }
    // Start and length: the values are 0 to 127, and 128 is already outside.
    QDIRange getIntegerParameterRange(int32_t) const override { return QDIRange(0, 128); }
    int32_t getEnumerationOptionCount(int32_t) const override { return 3; }
    const char* getEnumerationOptionName(int32_t, int32_t option) const override
    {
        static const char* const names[] = {"Low", "Mid", "High"};
        return option >= 0 && option < 3 ? names[option] : nullptr;
    }
    double getRealParameter(int32_t) const override { return real; }
    int32_t getIntegerParameter(int32_t) const override { return integer; }
    int32_t getEnumerationParameter(int32_t) const override { return option; }
    bool getBooleanParameter(int32_t) const override { return flag; }
    int32_t getValueArrayParameter(int32_t, const double** values) const override
    {
        *values = steps.data();
        return static_cast<int32_t>(steps.size());
    }
    int32_t getBreakpointParameter(int32_t, const double** points) const override
    {
        *points = curve.data();
        // The curve is stored flat as x, y, x, y, while the interface counts points, so four
        // doubles are reported as two points.
        return static_cast<int32_t>(curve.size() / 2);
    }
    QDResult setRealParameter(int32_t, double value) override
    {
        // Counted before the range test, so a refused value counts too. The tests rely on this to
        // tell a value stopped by the binding from one the setter turned down.
        ++calls;
        if (!getRealParameterRange(0).contains(value))
            return QD_REJECTED;
        real = value;
        return QD_OK;
    }
    QDResult setIntegerParameter(int32_t, int32_t value) override
    {
        ++calls;
        if (!getIntegerParameterRange(1).contains(value))
            return QD_REJECTED;
        integer = value;
        return QD_OK;
    }
    QDResult setEnumerationParameter(int32_t, int32_t value) override
    {
        ++calls;
        option = value;
        return QD_OK;
    }
    QDResult setBooleanParameter(int32_t, bool value) override
    {
        ++calls;
        flag = value;
        return QD_OK;
    }
    QDResult setValueArrayParameter(int32_t, int32_t count, const double* values) override
    {
        ++calls;
        steps.assign(values, values + count);
        return QD_OK;
    }
    QDResult setBreakpointParameter(int32_t, int32_t count, const double* points) override
    {
        ++calls;
        // The count is in points, so twice as many doubles are copied; 40 points give 80 values.
        curve.assign(points, points + 2 * count);
        return QD_OK;
    }

    double real = 0.25;
    int32_t integer = 3;
    int32_t option = 1;
    bool flag = false;
    std::vector<double> steps = std::vector<double>(16, 0.5);
    std::vector<double> curve = {0.0, 0.0, 1.0, 1.0};
    int calls = 0;
};

// Which widget a row holds, as the parameter type code it stands for.
int32_t kindOf(const QDGenericPropertiesComponent::QDChoiceInputter& row)
{
    if (row.realSlider != nullptr)
        return QD_PARAMETER_REAL;
    if (row.intSlider != nullptr)
        return QD_PARAMETER_INTEGER;
    if (row.comboBox != nullptr)
        return QD_PARAMETER_ENUMERATION;
    if (row.toggle != nullptr)
        return QD_PARAMETER_BOOLEAN;
    // Array and curve rows share the dataEditor pointer, so only the editor's dynamic type tells
    // them apart. A null editor fails both casts and the row counts as having no kind.
    if (dynamic_cast<QDSliderArray*>(row.dataEditor) != nullptr)
        return QD_PARAMETER_VALUE_ARRAY;
    if (dynamic_cast<QDBreakpointEditor*>(row.dataEditor) != nullptr)
        return QD_PARAMETER_BREAKPOINTS;
    return QD_PARAMETER_NONE;
}

} // namespace

// Fixture that installs the look and feel and fills a set of render attributes with operator
// prototypes, from which each test clones the operators it edits.
class QDOperatorParameterSheetTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
        QDOperatorRegistry::registerAll(attributes);
    }
    void TearDown() override
    {
        // The default look and feel is a plain pointer to the member laf, so it is cleared here,
        // before the fixture and laf are destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    // Returns a fresh operator owned by the caller, or null when no prototype is registered for
    // the class id. Edits to the clone leave the prototype alone, so two calls give twins with the
    // same starting values.
    std::unique_ptr<QDOperator> make(uint32_t classId)
    {
        QDOperator* prototype = attributes.getOperatorPrototype(classId);
        return prototype == nullptr ? nullptr
                                    : std::unique_ptr<QDOperator>(dynamic_cast<QDOperator*>(prototype->clone()));
    }
    QDLookAndFeel laf;
    QDRenderEngineAttributes attributes;
};

// Every operator class: one row per parameter, of the kind the parameter's type asks for, loaded with the
// operator's value; editing each row sets the operator's parameter, read back from the operator.
TEST_F(QDOperatorParameterSheetTest, EveryOperatorClassGetsARowPerParameterAndEditsReachIt)
{
    int totalRows = 0;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        SCOPED_TRACE(info.className);
        std::unique_ptr<QDOperator> op = make(info.classId);
        ASSERT_NE(op, nullptr);
        QDGenericPropertiesComponent sheet(nullptr, info.displayName);
        // Declared after the operator and the sheet so that it is destroyed before both, as it is
        // built on references to them.
        QDOperatorParameterSheet binding(sheet, *op);
        // The array and curve editors are driven by pixel position further down, so the sheet
        // needs its full height before any mouse event is made.
        sheet.setSize(420, std::max(100, sheet.getContentArea().getHeight() + 40));
        ASSERT_EQ(sheet.getRowCount(), op->getParameterCount());
        totalRows += sheet.getRowCount();
        for (int32_t row = 0; row < sheet.getRowCount(); ++row) {
            SCOPED_TRACE(row);
            const int32_t p = binding.getParameterOfRow(row);
            ASSERT_EQ(p, row);
            const auto& r = *sheet.getRow(row);
            // This has to be an assertion that ends the test: each case below dereferences the
            // widget of its kind without a null check.
            ASSERT_EQ(kindOf(r), op->getParameterType(p));
            EXPECT_EQ(r.label->getText(), juce::String::fromUTF8(op->getParameterName(p)));
            // Taken before each edit: the array and curve cases wait for the count to pass it, and
            // the check after the switch uses it to prove that the edit was applied at all.
            const int appliedBefore = binding.getAppliedCount();
            switch (op->getParameterType(p)) {
            case QD_PARAMETER_REAL: {
                // The operator ends as a twin given the same value directly (some store it wrapped).
                const QDFRange range = op->getRealParameterRange(p);
                // The end of the slider but not a value of the range: a minimum of -1 and a span
                // of 2 give 1, which the range itself excludes.
                const double top = range.minimum + range.span;
                // An operator may hold a value outside its range, which the slider can only show
                // limited to its ends. The tolerance grows with the span, since rounding does too.
                EXPECT_NEAR(r.realSlider->getValue(), juce::jlimit(range.minimum, top, op->getRealParameter(p)),
                            1e-9 * std::max(1.0, range.span));
                std::unique_ptr<QDOperator> twin = make(info.classId);
                const double target = range.minimum + 0.37 * range.span;
                r.realSlider->setValue(target, juce::sendNotificationSync);
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                ASSERT_EQ(twin->setRealParameter(p, target), QD_OK);
                EXPECT_EQ(op->getRealParameter(p), twin->getRealParameter(p));
                // The slider's top end is the largest value the half-open range holds.
                r.realSlider->setValue(top, juce::sendNotificationSync);
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                // The twin gets the nearest double below the top, for a top of 1 about
                // 0.9999999999999999. The equality that follows therefore demands that the binding
                // steps back by exactly one representable value.
                ASSERT_EQ(twin->setRealParameter(p, std::nextafter(top, range.minimum)), QD_OK);
                EXPECT_EQ(op->getRealParameter(p), twin->getRealParameter(p));
                EXPECT_TRUE(std::isfinite(op->getRealParameter(p)));
                break;
            }
            case QD_PARAMETER_INTEGER: {
                const QDIRange range = op->getIntegerParameterRange(p);
                EXPECT_EQ(r.intSlider->getValue(), op->getIntegerParameter(p));
                if (range.length < 2)
                    break;
                // The last value in the range: start 0 and length 128 give 127.
                const auto target = static_cast<int32_t>(range.start + range.length - 1);
                r.intSlider->setValue(target, juce::sendNotificationSync);
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                EXPECT_EQ(op->getIntegerParameter(p), target);
                break;
            }
            case QD_PARAMETER_ENUMERATION: {
                const int32_t count = op->getEnumerationOptionCount(p);
                EXPECT_EQ(r.comboBox->getNumItems(), count);
                // Combo box ids start at 1 because JUCE keeps 0 for no selection, so option n has
                // id n + 1.
                EXPECT_EQ(r.comboBox->getSelectedId() - 1, op->getEnumerationParameter(p));
                EXPECT_EQ(r.comboBox->getItemText(0), juce::String::fromUTF8(op->getEnumerationOptionName(p, 0)));
                // Takes the last option, or the first if the last is already chosen, because a
                // combo box sends no change when its id stays the same. With three options, a
                // current value of 1 leads to 2, and a current value of 2 leads to 0.
                const int32_t target = count - 1 == op->getEnumerationParameter(p) ? 0 : count - 1;
                r.comboBox->setSelectedId(target + 1, juce::sendNotificationSync);
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                EXPECT_EQ(op->getEnumerationParameter(p), target);
                break;
            }
            case QD_PARAMETER_BOOLEAN: {
                const bool before = op->getBooleanParameter(p);
                EXPECT_EQ(r.toggle->getToggleState(), before);
                r.toggle->setToggleState(!before, juce::sendNotificationSync);
                EXPECT_EQ(op->getBooleanParameter(p), !before);
                break;
            }
            case QD_PARAMETER_VALUE_ARRAY: {
                // Drag slider 3 to the value under the pointer; the operator keeps it to its precision.
                auto* array = dynamic_cast<QDSliderArray*>(r.dataEditor);
                // Sixteen sliders share the width, so this is two pixels inside the left edge of
                // slider 3. At a width of 320 each is 20 wide, and x is 60 + 2 = 62.
                const int x = array->getWidth() * 3 / 16 + 2;
                array->mouseDown(mouseAt(*array, x, 30));
                array->mouseDrag(mouseAt(*array, x, 45));
                // The edit is applied from the message loop, not inside mouseDrag. The result of
                // the wait is not tested here; if it times out, the applied count check after the
                // switch fails.
                pumpUntil([&] { return binding.getAppliedCount() > appliedBefore; });
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                const double* values = nullptr;
                ASSERT_EQ(op->getValueArrayParameter(p, &values), 16);
                EXPECT_NEAR(values[3], array->getValue(3), 1e-4);
                // Values grow upwards while y grows downwards: at a height of 100, y = 45 means
                // 0.55.
                EXPECT_NEAR(values[3], (array->getHeight() - 45.0) / array->getHeight(), 1e-4);
                break;
            }
            case QD_PARAMETER_BREAKPOINTS: {
                auto* editor = dynamic_cast<QDBreakpointEditor*>(r.dataEditor);
                const double* points = nullptr;
                const int32_t before = op->getBreakpointParameter(p, &points);
                EXPECT_EQ(editor->getPoints().size(), before);
                // A double-click away from existing points adds one. The 7 pixels keep it off the
                // exact middle, and a quarter of the way down means a y value near 0.75.
                editor->mouseDoubleClick(mouseAt(*editor, editor->getWidth() / 2 + 7, editor->getHeight() / 4, {}, 2));
                pumpUntil([&] { return binding.getAppliedCount() > appliedBefore; });
                EXPECT_EQ(binding.getLastResult(), QD_OK);
                EXPECT_EQ(op->getBreakpointParameter(p, &points), before + 1);
                break;
            }
            default:
                // Reached by a parameter of type QD_PARAMETER_NONE whose row holds no widget,
                // since kindOf() gives that same code and the assertion above lets it through.
                ADD_FAILURE() << "unexpected parameter type";
            }
            EXPECT_GT(binding.getAppliedCount(), appliedBefore);
        }
    }
    // Guards the loops themselves: with an empty class table they would check nothing and the test
    // would still pass.
    EXPECT_GT(totalRows, 26);
}

// Uses the probe's call counter to show which bad values are stopped before the setter and which
// are limited to the range and passed on.
TEST_F(QDOperatorParameterSheetTest, ProbeShowsKnownKindsAndRefusesValuesThatCannotBeGiven)
{
    SheetProbe probe(&attributes);
    QDGenericPropertiesComponent sheet(nullptr);
    QDOperatorParameterSheet binding(sheet, probe);
    ASSERT_EQ(sheet.getRowCount(), 6); // the parameter of an unknown type gets no row
    // Index 6 is both the parameter without a row and one past the last row, so each lookup has to
    // answer -1.
    EXPECT_EQ(binding.getRowOfParameter(6), -1);
    EXPECT_EQ(binding.getParameterOfRow(6), -1);
    // The first .5 is the wanted slider position, the second the default's share of the range: (0
    // - -1) / 2.
    EXPECT_NEAR(sheet.getRow(0)->realSlider->getSkewFactor(), 1.0, 1e-12); // default in the middle: log .5/log .5
    sheet.setSize(400, 700);

    // Real: NaN and infinity never reach the setter; values beyond the range are limited to it.
    const int callsBefore = probe.calls;
    auto* real = sheet.getRow(0)->realSlider;
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Set silently, so that the explicit applyRow() below is the only attempt to hand the
        // value over.
        real->setValue(bad, juce::dontSendNotification);
        if (std::isfinite(real->getValue()))
            continue; // the slider itself already limited it
        EXPECT_EQ(binding.applyRow(0), QD_REJECTED);
    }
    EXPECT_EQ(probe.calls, callsBefore);
    // Moves the slider off its top first. If infinity was limited to 1.0 above, setting 1.0 again
    // would be no change and would send no notification.
    real->setValue(0.0, juce::sendNotificationSync);
    real->setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(binding.getLastResult(), QD_OK);
    EXPECT_LT(probe.real, 1.0);
    // The lower bound matters as much as the upper one: had the setter been given 1.0 itself, it
    // would have refused it and left the 0.0 from the step before.
    EXPECT_GT(probe.real, 0.999999);
    // Integer: the slider's top (128) gives the range's last value (127).
    sheet.getRow(1)->intSlider->setValue(128, juce::sendNotificationSync);
    // Passing 128 on unchanged would be refused by the probe and leave the initial 3.
    EXPECT_EQ(probe.integer, 127);
    // Array and curve rows holding a value that is not finite are refused whole.
    const int before = probe.calls;
    const double badSteps[2] = {0.5, std::numeric_limits<double>::quiet_NaN()};
    // Sizes are in bytes, so this replaces the row's sixteen values with two.
    sheet.getRow(4)->dataEditor->setData(badSteps, sizeof badSteps);
    EXPECT_EQ(binding.applyRow(4), QD_REJECTED);
    const double badCurve[4] = {0.0, std::numeric_limits<double>::infinity(), 1.0, 1.0};
    sheet.getRow(5)->dataEditor->setData(badCurve, sizeof badCurve);
    EXPECT_EQ(binding.applyRow(5), QD_REJECTED);
    EXPECT_EQ(probe.calls, before);
    // A row index past the end is refused like a bad value, not used to look up a row.
    EXPECT_EQ(binding.applyRow(42), QD_REJECTED);
}

// A breakpoint set of 40 points loads whole into its row, and an edit hands all 40 (one moved) back.
TEST_F(QDOperatorParameterSheetTest, FortyPointBreakpointSetRoundTrips)
{
    SheetProbe probe(&attributes);
    probe.curve.clear();
    for (int i = 0; i < 40; ++i) {
        // Dividing by 39 puts the first point at x = 0 and the last at exactly 1. The y values
        // stay between 0.1 and 0.9, so no point starts on the bottom edge that the drag ends at.
        probe.curve.push_back(i / 39.0);
        probe.curve.push_back(0.5 + 0.4 * std::sin(i * 0.3));
    }
    // A copy, since each apply overwrites the probe's own curve.
    const std::vector<double> original = probe.curve;
    QDGenericPropertiesComponent sheet(nullptr);
    QDOperatorParameterSheet binding(sheet, probe);
    sheet.setSize(400, 700);
    auto* editor = dynamic_cast<QDBreakpointEditor*>(sheet.getRow(binding.getRowOfParameter(5))->dataEditor);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->getPoints().size(), 40);

    // Unchanged: the 40 points come back exactly.
    EXPECT_EQ(binding.applyRow(binding.getRowOfParameter(5)), QD_OK);
    // Compared without tolerance: the row must keep full doubles and not rebuild points from
    // pixels.
    EXPECT_EQ(probe.curve, original);

    // Drag point 20 (x = 20/39) straight down to the bottom edge.
    const int w = editor->getWidth();
    const int h = editor->getHeight();
    const int px = static_cast<int>(std::lround(20 / 39.0 * w));
    // Element 41 is the y of point 20 (2 * 20 + 1), about 0.388. It is flipped because pixels
    // count downwards: at a height of 100 it lands at 61.
    const int py = static_cast<int>(std::lround(h - original[41] * h));
    editor->mouseDown(mouseAt(*editor, px, py));
    ASSERT_TRUE(editor->isDragging());
    // Asked of the editor and not assumed to be 20, because the points lie close together and
    // rounding to pixels could make it grab a neighbour.
    const int32_t dragged = editor->getDragIndex();
    // Twenty pixels below the editor, so the value must be limited to exactly 0 and not go
    // negative.
    editor->mouseDrag(mouseAt(*editor, px, h + 20));
    editor->mouseUp(mouseAt(*editor, px, h + 20));
    // Read after the drag but before any messages are pumped, so the edit is still pending. An
    // edit applied inside the mouse calls would already be counted here, and the wait would time
    // out.
    const int applied = binding.getAppliedCount();
    ASSERT_TRUE(pumpUntil([&] { return binding.getAppliedCount() > applied; }));
    ASSERT_EQ(probe.curve.size(), 80u);
    for (int i = 0; i < 40; ++i) {
        if (i == dragged) {
            // Only the y of the dragged point is checked, as its x may shift with the pixel it was
            // grabbed at. The other 39 points must match bit for bit.
            EXPECT_EQ(probe.curve[2 * i + 1], 0.0);
            continue;
        }
        EXPECT_EQ(probe.curve[2 * i], original[2 * i]) << i;
        EXPECT_EQ(probe.curve[2 * i + 1], original[2 * i + 1]) << i;
    }

    // The signal shaper's own breakpoint set takes at most 16 of what the row hands it.
    const QDOperatorClassInfo* shaperInfo = qdFindOperatorClassInfo(QDOperatorClassIds::kSignalShaper);
    ASSERT_NE(shaperInfo, nullptr);
    std::unique_ptr<QDOperator> shaper = make(shaperInfo->classId);
    QDGenericPropertiesComponent shaperSheet(nullptr);
    QDOperatorParameterSheet shaperBinding(shaperSheet, *shaper);
    int32_t curveRow = -1;
    // Finds the row through the parameter's type, so the test does not depend on where the shaper
    // lists its curve.
    for (int32_t p = 0; p < shaper->getParameterCount(); ++p)
        if (shaper->getParameterType(p) == QD_PARAMETER_BREAKPOINTS)
            curveRow = shaperBinding.getRowOfParameter(p);
    ASSERT_GE(curveRow, 0);
    // The size is in bytes: 40 points of two 8-byte doubles, 640 in all.
    shaperSheet.getRow(curveRow)->dataEditor->setData(original.data(), 40 * 16);
    // Too many points is not an error: the call reports success and the surplus is dropped.
    EXPECT_EQ(shaperBinding.applyRow(curveRow), QD_OK);
    const double* points = nullptr;
    EXPECT_EQ(shaper->getBreakpointParameter(shaperBinding.getParameterOfRow(curveRow), &points), 16);
}

// Renders a whole sheet to an image, then samples pixels to prove that the frame, the title strip
// and each row's widget were painted in place.
TEST_F(QDOperatorParameterSheetTest, SoundColourSheetScreenshot)
{
    std::unique_ptr<QDOperator> op = make(QDOperatorClassIds::kFormavox);
    ASSERT_NE(op, nullptr);
    QDGenericPropertiesComponent sheet(nullptr, op->getDisplayName());
    QDOperatorParameterSheet binding(sheet, *op);
    const juce::Rectangle<int> area = sheet.getContentArea();
    sheet.setSize(area.getWidth() + 15, area.getHeight() + 5 + 32);
    sheet.setColours(juce::Colour(0xffe6e6e6), juce::Colour(0xff009000), juce::Colour(0xff404040));
    sheet.lookAndFeelChanged();
    sheet.resized();
    // Sized a second time because getNextRowY() is read after the explicit resized() above; the
    // height then follows the rows as laid out, plus 32 for the strip on top and 5 below.
    sheet.setSize(area.getWidth() + 15, sheet.getNextRowY() + 32 + 5);
    const juce::Image shot = snapshot(sheet);
    writeScreenshot(shot, "properties_sound_colour");
    EXPECT_EQ(pixel(shot, sheet.getWidth() / 2, 0), juce::Colour(0xff404040));
    EXPECT_EQ(pixel(shot, sheet.getWidth() - 60, 16), juce::Colour(0xff009000));
    // Each row's widget is painted where the layout put it: a real slider's track is not the background.
    for (int32_t row = 0; row < sheet.getRowCount(); ++row) {
        const auto* r = sheet.getRow(row);
        // Handles real and enumeration rows only. A row of another kind has neither widget and
        // stops at the assertion below.
        juce::Component* widget = r->realSlider != nullptr ? static_cast<juce::Component*>(r->realSlider)
                                                           : static_cast<juce::Component*>(r->comboBox);
        ASSERT_NE(widget, nullptr) << row;
        // Widget bounds are relative to the area holding the rows, which starts 32 pixels down the
        // sheet, while the image is in sheet coordinates.
        const juce::Rectangle<int> onSheet = widget->getBounds().translated(0, 32);
        int differing = 0;
        for (int x = onSheet.getX(); x < onSheet.getRight(); x += 3)
            differing += pixel(shot, x, onSheet.getCentreY()) != juce::Colour(0xffe6e6e6) ? 1 : 0;
        // Every third pixel along the widget's middle line is sampled, so more than 5 hits means
        // paint spread over at least 16 pixels, not a stray dot.
        EXPECT_GT(differing, 5) << row;
    }
}

} // namespace quendra::test
