/*
 * Builds a sheet of labelled input rows in a scrolling view and reports edits through one
 * callback. Each add method creates a widget, notes it in a row record and hands both to addRow(),
 * whose index the value getters take. Listener calls look the row up by widget pointer with
 * findRow() and pass it to notify(). Rows get provisional bounds while the sheet is built;
 * resized() then lays them out for the real width and updates nextRowY_, which sets the content
 * height. The widgets belong to content_, and the row records only point at them.
 */
#include "QDGenericPropertiesComponent.h"

#include "QDAppPersistentProps.h"
#include "QDBreakpointEditor.h"
#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDSliderArray.h"

#include <cmath>

namespace quendra {

namespace {

constexpr juce::uint32 kPlainSheetColour = 0xffe6e6e6;
const char* const kShowHelpButtonsKey = "show_help_buttons";
constexpr int kToggleWidth = 50;
constexpr int kToggleSize = 20;
constexpr int kTitleBarHeight = 25;
constexpr float kCornerSize = 10.0f;
constexpr float kOutlineWidth = 3.0f;
constexpr float kTitleCornerSize = 5.0f;
constexpr float kContrastAmount = 0.8f;
constexpr float kTextContrast = 0.35f;

// Provisional sizes of the rows while the sheet is built.
constexpr int kColourRowSize[2] = {140, 50};
constexpr int kSliderArrayRowSize[2] = {160, 120};
constexpr int kBreakpointRowSize[2] = {160, 160};
constexpr int kPlainRowSize[2] = {200, 25};
constexpr int kTextLineHeight = 20;

// A slider over an empty (or undefined) range would divide by its zero length when it lays out or
// paints: it shows a range one unit long instead, disabled, so nothing can be chosen from it.
void setSliderRange(juce::Slider& slider, double minimum, double maximum, double interval)
{
    // The finite checks also catch NaN and infinite ends. A range from 5 to 5 falls through and
    // becomes 5 to 6, disabled; one whose minimum is not finite becomes 0 to 1.
    if (std::isfinite(minimum) && std::isfinite(maximum) && maximum > minimum) {
        slider.setRange(minimum, maximum, interval);
        return;
    }
    const double start = std::isfinite(minimum) ? minimum : 0.0;
    slider.setRange(start, start + 1.0, interval);
    slider.setEnabled(false);
}

} // namespace

QDGenericPropertiesComponent::QDGenericPropertiesComponent(QDAppPersistentProps* settings,
                                                           const juce::String& description)
    : description_(description)
{
    build(settings);
}

QDGenericPropertiesComponent::QDGenericPropertiesComponent(QDAppPersistentProps* settings)
    : description_("No Description"),
      backgroundColour_(kPlainSheetColour),
      titleColour_(kPlainSheetColour),
      outlineColour_(kPlainSheetColour)
{
    // A click has to flip the button's toggle state, because buttonClicked() copies that state
    // into stayPut_ and uses it as the sheet's visibility.
    stayPutButton_.setClickingTogglesState(true);
    build(settings);
}

// Shared by both constructors. The settings pointer is stored first because showsHelpButtons()
// reads it a few lines later; a null pointer is allowed and means no help button.
void QDGenericPropertiesComponent::build(QDAppPersistentProps* settings)
{
    settings_ = settings;
    stayPutButton_.setTooltip("Stay put mode");
    stayPutButton_.addListener(this);
    addChildComponent(stayPutButton_);
    helpButton_.setTooltip("Context Help");
    helpButton_.addListener(this);
    addChildComponent(helpButton_);
    helpButton_.setVisible(showsHelpButtons());

    descriptionLabel_.setName(description_);
    descriptionLabel_.setText(description_, juce::dontSendNotification);
    // Presses on the title label go to the label, not to the sheet, so the sheet listens to it and
    // can be dragged by its title. The true argument includes the label's own child components.
    descriptionLabel_.addMouseListener(this, true);
    addAndMakeVisible(descriptionLabel_);

    // The false argument keeps the viewport from deleting content_, which is a member of this
    // class.
    viewport_.setViewedComponent(&content_, false);
    addAndMakeVisible(viewport_);
}

// The order matters: the viewport lets go of content_ first, then the labels and widgets created
// by the add methods are deleted as its children. The row records hold raw pointers to those
// widgets, so they are dropped last and must not be used in between.
QDGenericPropertiesComponent::~QDGenericPropertiesComponent()
{
    viewport_.setViewedComponent(nullptr, false);
    content_.deleteAllChildren();
    rows_.clear();
}

bool QDGenericPropertiesComponent::showsHelpButtons() const
{
    return settings_ != nullptr && settings_->getBool(kShowHelpButtonsKey);
}

// Gives the row its label, makes label and widget children of content_, and appends the record,
// which rows_ owns from then on. The bounds are provisional, stacked from nextRowY_ down.
// widestExtra widens only the width remembered for setDescription(), not the widget. The returned
// index is the row's position in rows_ and stays valid because rows are only ever appended until
// the destructor clears them.
int32_t QDGenericPropertiesComponent::addRow(const juce::String& name, QDChoiceInputter* row, juce::Component* widget,
                                             int width, int height, int widestExtra)
{
    auto* label = new juce::Label(name, name);
    // Lets a press on a row's label drag the sheet too; mouseDown() converts the position from
    // label to sheet coordinates.
    label->addMouseListener(this, false);
    content_.addAndMakeVisible(label);
    content_.addAndMakeVisible(widget);
    row->label = label;
    row->rowY = nextRowY_;
    row->rowWidth = width;
    row->rowHeight = height;
    rows_.append(QDSmartPtr<QDChoiceInputter>(row));
    label->setBounds(kLabelX, nextRowY_, kLabelWidth, height);
    widget->setBounds(kWidgetX, nextRowY_, width, height);
    widestRow_ = std::max(widestRow_, width + kWidgetX + widestExtra);
    nextRowY_ += height + kBuildRowGap;
    return rows_.size() - 1;
}

int32_t QDGenericPropertiesComponent::addColourInputter(const juce::String& name, juce::Colour colour)
{
    auto* row = new QDChoiceInputter();
    auto* selector =
        new juce::ColourSelector(juce::ColourSelector::showColourspace | juce::ColourSelector::showAlphaChannel, 4);
    selector->setName(name);
    selector->addChangeListener(this);
    // The notification is asynchronous, so it arrives from the message loop after addRow() has
    // stored the row. Sent at once, it would find no matching row and be lost. The combo and
    // slider rows rely on the same delay.
    selector->setCurrentColour(colour, juce::sendNotificationAsync);
    row->colourSelector = selector;
    return addRow(name, row, selector, kColourRowSize[0], kColourRowSize[1], kColourRowExtraWidth);
}

int32_t QDGenericPropertiesComponent::addSliderArrayInputter(const juce::String& name, int32_t count,
                                                             const double* values)
{
    auto* row = new QDChoiceInputter();
    auto* editor = new QDSliderArray(kSliderArrayCount);
    editor->setName(name);
    // The size is passed in bytes, so 4 values make 32. With null or a count of zero or less,
    // setData() is not called and the editor keeps its initial contents. The sheet starts
    // listening only after the values are loaded.
    if (values != nullptr && count > 0)
        editor->setData(values, static_cast<uint32_t>(count) * sizeof(double));
    editor->addListener(this);
    row->dataEditor = editor;
    return addRow(name, row, editor, kSliderArrayRowSize[0], kSliderArrayRowSize[1]);
}

int32_t QDGenericPropertiesComponent::addBreakpointInputter(const juce::String& name, int32_t count,
                                                            const double* points)
{
    auto* row = new QDChoiceInputter();
    auto* editor = new QDBreakpointEditor(kDataEditorMaxPoints, QDFRange(0.0, 1.0), QDFRange(0.0, 1.0));
    editor->setName(name);
    // A point takes two doubles, so 3 points are 48 bytes. A null pointer or a count of zero or
    // less gives size 0, and unlike in the slider array row, setData() is still called then.
    const uint32_t n = points != nullptr && count > 0 ? static_cast<uint32_t>(count) : 0;
    editor->setData(points, n * 2 * sizeof(double));
    editor->addListener(this);
    row->dataEditor = editor;
    return addRow(name, row, editor, kBreakpointRowSize[0], kBreakpointRowSize[1]);
}

int32_t QDGenericPropertiesComponent::addToggleInputter(const juce::String& name, bool state)
{
    auto* row = new QDChoiceInputter();
    auto* toggle = new juce::ToggleButton();
    toggle->setName(name);
    toggle->setClickingTogglesState(true);
    toggle->setToggleState(state, juce::dontSendNotification);
    toggle->addListener(this);
    row->toggle = toggle;
    const int32_t index = addRow(name, row, toggle, kPlainRowSize[0], kPlainRowSize[1]);
    // addRow() has just given the widget the full plain row width; a toggle needs less, so its
    // bounds are set again, at the row's own y.
    toggle->setBounds(kWidgetX, row->rowY, kToggleWidth, kPlainRowSize[1]);
    return index;
}

int32_t QDGenericPropertiesComponent::addComboInputter(const juce::String& name, const QDVector<juce::String>& options,
                                                       int32_t selected)
{
    auto* row = new QDChoiceInputter();
    auto* combo = new juce::ComboBox(name);
    // JUCE keeps item id 0 for "nothing selected", so option 0 gets id 1, option 1 gets id 2 and
    // so on. getComboIndex() takes the 1 off again.
    for (int32_t i = 0; i < options.size(); ++i)
        combo->addItem(options.itemAt(i), i + 1);
    combo->addListener(this);
    combo->setSelectedId(selected + 1, juce::sendNotificationAsync);
    row->comboBox = combo;
    return addRow(name, row, combo, kPlainRowSize[0], kPlainRowSize[1]);
}

int32_t QDGenericPropertiesComponent::addTextInputter(const juce::String& name, int32_t maximumLength, int32_t lines,
                                                      const juce::String& text)
{
    auto* row = new QDChoiceInputter();
    auto* editor = new juce::TextEditor(name);
    if (lines > 1) {
        editor->setMultiLine(true, true);
        // Return now inserts a line break instead of calling textEditorReturnKeyPressed(), so a
        // multi-line row reports its text only when the editor loses focus.
        editor->setReturnKeyStartsNewLine(true);
    }
    editor->setText(text, false);
    // JUCE takes a maximum of 0 as no length limit, so a negative maximumLength also means
    // unlimited.
    editor->setInputRestrictions(std::max(0, maximumLength), {});
    editor->addListener(this);
    row->textEditor = editor;
    // Three lines give 3 * 20 + 5 = 65 pixels; zero or fewer lines count as one and give 25, the
    // plain row height. resized() keeps this height for text rows.
    return addRow(name, row, editor, kPlainRowSize[0], std::max(1, lines) * kTextLineHeight + 5);
}

int32_t QDGenericPropertiesComponent::addIntSliderInputter(const juce::String& name, QDIRange range, int32_t value)
{
    auto* row = new QDChoiceInputter();
    auto* slider = new QDSlider(name);
    const auto start = static_cast<double>(range.start);
    // The range holds a start and a length, so start 5 and length 10 run from 5 to 15. The sum is
    // formed in double and cannot overflow an integer. The range must be set before the value,
    // which the slider clamps to its current range.
    setSliderRange(*slider, start, start + static_cast<double>(range.length), 1.0);
    slider->addListener(this);
    slider->setValue(value, juce::sendNotificationAsync);
    row->intSlider = slider;
    return addRow(name, row, slider, kPlainRowSize[0], kPlainRowSize[1]);
}

int32_t QDGenericPropertiesComponent::addDoubleSliderInputter(const juce::String& name, QDFRange range, double value)
{
    auto* row = new QDChoiceInputter();
    auto* slider = new QDSlider(name);
    setSliderRange(*slider, range.minimum, range.minimum + range.span, 0.0);
    slider->addListener(this);
    slider->setValue(value, juce::sendNotificationAsync);
    row->realSlider = slider;
    return addRow(name, row, slider, kPlainRowSize[0], kPlainRowSize[1]);
}

// Adds a double slider and bends its scale so that midValue sits halfway along the track. The row
// is read back with realSlider, so getDoubleSliderValue() works for it as well.
int32_t QDGenericPropertiesComponent::addSkewedSliderInputter(const juce::String& name, QDFRange range, double value,
                                                              double midValue)
{
    const int32_t index = addDoubleSliderInputter(name, range, value);
    QDSlider* slider = rowAt(index)->realSlider;
    // The ends are read back from the slider because setSliderRange() may have replaced an empty
    // or undefined range.
    const double a = slider->getMinimum();
    const double b = slider->getMaximum();
    const double end = range.minimum + range.span;
    double factor = 1.0;
    // The formula breaks down at both ends: a midValue at the minimum would take the logarithm of
    // 0, and one at the maximum would divide by log(1), which is 0. Fixed factors stand in for
    // them.
    if (midValue == range.minimum)
        factor = 0.5;
    else if (midValue == end)
        factor = 2.0;
    else if (range.minimum <= midValue && midValue < end && b > a && midValue > a)
        factor = std::log(0.5) / std::log((midValue - a) / (b - a));
    // A midValue outside the range leaves the factor at 1, a linear scale. A factor that is not
    // finite and positive is not applied.
    if (std::isfinite(factor) && factor > 0.0)
        slider->setSkewFactor(factor);
    return index;
}

// Returns null for an index outside the rows, which the value getters turn into a neutral result:
// false, 0, an empty string or a null pointer. They do the same when the row exists but holds
// another kind of widget.
QDGenericPropertiesComponent::QDChoiceInputter* QDGenericPropertiesComponent::rowAt(int32_t row) const
{
    const QDSmartPtr<QDChoiceInputter>* entry = rows_.itemPtrAt(row);
    if (entry == nullptr) {
        rows_.itemAt(row); // writes the container's out-of-range line
        return nullptr;
    }
    return entry->get();
}

const QDGenericPropertiesComponent::QDChoiceInputter* QDGenericPropertiesComponent::getRow(int32_t row) const
{
    return rowAt(row);
}

bool QDGenericPropertiesComponent::getToggleValue(int32_t row) const
{
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->toggle != nullptr && r->toggle->getToggleState();
}

// Gives the zero-based option index, or -1 when the box has no selection. A missing row or one of
// another kind gives 0, which looks the same as the first option.
int32_t QDGenericPropertiesComponent::getComboIndex(int32_t row) const
{
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->comboBox != nullptr ? r->comboBox->getSelectedId() - 1 : 0;
}

juce::String QDGenericPropertiesComponent::getTextValue(int32_t row) const
{
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->textEditor != nullptr ? r->textEditor->getText() : juce::String();
}

int32_t QDGenericPropertiesComponent::getIntSliderValue(int32_t row) const
{
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->intSlider != nullptr ? static_cast<int32_t>(r->intSlider->getValue()) : 0;
}

double QDGenericPropertiesComponent::getDoubleSliderValue(int32_t row) const
{
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->realSlider != nullptr ? r->realSlider->getValue() : 0.0;
}

const void* QDGenericPropertiesComponent::getDataValue(int32_t row, int32_t& byteSize) const
{
    // Set before the lookup, so the caller gets a size of 0 along with the null pointer when the
    // row has no data editor.
    byteSize = 0;
    const QDChoiceInputter* r = rowAt(row);
    return r != nullptr && r->dataEditor != nullptr ? r->dataEditor->getData(byteSize) : nullptr;
}

// Keeps a single callback, so a second call replaces the first. userData and tag are handed back
// with the notifications, except that colour rows send their colour in place of the tag. A null
// callback turns reporting off.
void QDGenericPropertiesComponent::setChangeCallback(ChangeCallback callback, void* userData, int64_t tag)
{
    changeCallback_ = callback;
    callbackUserData_ = userData;
    callbackTag_ = tag;
    callbackSpare_ = 0;
}

// Only stores the colours: paint() uses them at the next repaint, and the text colours of the
// labels are worked out from them in lookAndFeelChanged().
void QDGenericPropertiesComponent::setColours(juce::Colour background, juce::Colour title, juce::Colour outline)
{
    backgroundColour_ = background;
    titleColour_ = title;
    outlineColour_ = outline;
}

void QDGenericPropertiesComponent::setHelpPageKey(const juce::String& key)
{
    helpPageKey_ = key;
    if (key.isNotEmpty() && showsHelpButtons())
        helpButton_.setVisible(true);
}

void QDGenericPropertiesComponent::setDescription(const juce::String& text)
{
    description_ = text;
    descriptionLabel_.setText(text, juce::dontSendNotification);
    // Grows the sheet to fit the rows added so far but never shrinks it. A sheet 100 wide with a
    // widest row of 260 becomes 265 wide, and 150 is the least width.
    setSize(std::max({getWidth(), widestRow_ + 5, 150}), std::max(getHeight(), static_cast<int>(nextRowY_)));
}

juce::Rectangle<int> QDGenericPropertiesComponent::getContentArea() const
{
    return {0, 0, std::max(getWidth() - 10, kMinContentWidth), static_cast<int>(nextRowY_)};
}

void QDGenericPropertiesComponent::mouseDown(const juce::MouseEvent& event)
{
    toFront(true);
    // The event may come from a label, with the position in that label's coordinates, so it is
    // converted to the sheet's. mouseDrag() needs the offset in that form.
    const juce::Point<int> position = event.getEventRelativeTo(this).getPosition();
    dragOffsetX_ = position.x;
    dragOffsetY_ = position.y;
}

void QDGenericPropertiesComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (!draggable_)
        return;
    juce::Component* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // Measured in the parent, which stays still while the sheet moves. If the press was at (30,
    // 10) in the sheet and the pointer is now at (200, 120) in the parent, the top left corner
    // goes to (170, 110).
    const juce::Point<int> pointer = event.getEventRelativeTo(parent).getPosition();
    setTopLeftPosition(pointer.x - dragOffsetX_, pointer.y - dragOffsetY_);
    parent->repaint();
}

void QDGenericPropertiesComponent::visibilityChanged()
{
    if (juce::Component* parent = getParentComponent())
        parent->repaint();
}

// Recomputes the colours that depend on the look and feel or on the sheet's own colours, then
// rebuilds the button images. Rows are coloured as they exist at the time of the call, so a row
// added later keeps its default colours until the next one.
void QDGenericPropertiesComponent::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId);
    const juce::Colour contrast = button.contrasting(kContrastAmount);

    // Asks for black, but moves away from it where the title colour is too dark to give the wanted
    // contrast.
    descriptionLabel_.setColour(juce::Label::textColourId,
                                titleColour_.contrasting(juce::Colours::black, kTextContrast));
    const juce::Colour rowText = backgroundColour_.contrasting(juce::Colours::black, kTextContrast);
    for (int32_t i = 0; i < rows_.size(); ++i) {
        QDChoiceInputter* row = rowAt(i);
        row->label->setColour(juce::Label::textColourId, rowText);
        for (QDSlider* slider : {row->realSlider, row->intSlider}) {
            if (slider == nullptr)
                continue;
            slider->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::white);
            slider->setColour(juce::Slider::textBoxTextColourId, juce::Colours::black);
        }
        if (row->comboBox != nullptr) {
            row->comboBox->setColour(juce::ComboBox::backgroundColourId, juce::Colours::white);
            row->comboBox->setColour(juce::ComboBox::textColourId, juce::Colours::black);
        }
        if (row->textEditor != nullptr) {
            row->textEditor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
            row->textEditor->setColour(juce::TextEditor::textColourId, juce::Colours::black);
            row->textEditor->setColour(juce::TextEditor::outlineColourId, juce::Colours::black);
            // In a JUCE text editor, setting the text colour affects only text inserted
            // afterwards; this recolours the text already there.
            row->textEditor->applyColourToAllText(juce::Colours::black);
        }
    }

    auto* globals = QDInterfaceLibGlobals::getInstance();
    const juce::Colour downOverlay(100.0f, 100.0f, 100.0f, 0.3f);
    const juce::Image pinNormal = QDLookAndFeel::tintImage(globals->getImage(kStayPutNormalImage), contrast, button);
    const juce::Image pinOver = globals->getImage(kStayPutDownImage);
    // An ImageButton shows its down image while it is toggled on as well as while pressed, so the
    // accent tint marks the pin as active.
    const juce::Image pinDown = QDLookAndFeel::tintImage(globals->getImage(kStayPutDownImage), contrast, accent);
    stayPutButton_.setImages(false, true, true, pinNormal, 1.0f, {}, pinOver, 1.0f, {}, pinDown, 1.0f, downOverlay,
                             0.1f);
    const juce::Image help = QDLookAndFeel::tintImage(globals->getImage(kHelpImage), contrast, button);
    helpButton_.setImages(false, true, true, help, 1.0f, {}, help, 1.0f, {}, help, 1.0f, downOverlay, 0.1f);
}

void QDGenericPropertiesComponent::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(backgroundColour_);
    g.fillRoundedRectangle(area, kCornerSize);
    g.setColour(outlineColour_);
    g.drawRoundedRectangle(area, kCornerSize, kOutlineWidth);
    g.setColour(titleColour_);
    // Drawn last, so the title strip covers the background. It is inset by 4 pixels on each side:
    // a sheet 300 wide gets a strip 292 wide.
    g.fillRoundedRectangle(4.0f, 4.0f, static_cast<float>(getWidth() - 8), static_cast<float>(kTitleBarHeight),
                           kTitleCornerSize);
}

// Stacks the rows from the top of content_ and stretches most widgets to the column left of the
// right margin. The row loop has to run before getContentArea(), which takes its height from the
// nextRowY_ set in the loop.
void QDGenericPropertiesComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int column = w - kWidgetX - kRightMargin;
    int y = 0;
    for (int32_t i = 0; i < rows_.size(); ++i) {
        QDChoiceInputter* row = rowAt(i);
        int height = kSliderRowHeight;
        // The add methods set just one widget pointer per row, so the first one that is not null
        // decides the kind and height of the row.
        if (row->realSlider != nullptr || row->intSlider != nullptr || row->comboBox != nullptr) {
            juce::Component* widget = row->realSlider != nullptr
                ? static_cast<juce::Component*>(row->realSlider)
                : (row->intSlider != nullptr ? static_cast<juce::Component*>(row->intSlider) : row->comboBox);
            widget->setBounds(kWidgetX, y, column, height);
        } else if (row->toggle != nullptr) {
            height = kToggleSize;
            row->toggle->setBounds(kWidgetX, y, kToggleSize, kToggleSize);
        } else if (row->textEditor != nullptr) {
            height = row->rowHeight;
            row->textEditor->setBounds(kWidgetX, y, column, height);
        } else if (row->dataEditor != nullptr) {
            height = row->dataEditor->getHeight();
            row->dataEditor->setBounds(kWidgetX, y, column, height);
        } else if (row->colourSelector != nullptr) {
            // Above the narrow limit, the colour selector is half as high as it is wide, so a
            // 300-pixel column gives a height of 150.
            height = column < kNarrowColumn ? kColourRowHeight : column / 2;
            row->colourSelector->setBounds(kWidgetX, y, column, height);
        }
        // Centres the 20-pixel label on the row: at y 50 with height 24 it starts at 50 + 12 - 10
        // = 52.
        row->label->setBounds(5, y + height / 2 - 10, kLabelWidth, 20);
        // The content ends one build gap below the last row, while the next row starts after the
        // layout gap. Without rows, nextRowY_ keeps its earlier value.
        nextRowY_ = y + height + kBuildRowGap;
        y += height + kLayoutRowGap;
    }
    descriptionLabel_.setText(description_, juce::dontSendNotification);
    descriptionLabel_.setBounds(2, 2, w - 43, kTitleBarHeight);
    content_.setBounds(getContentArea());
    viewport_.setBounds(0, descriptionLabel_.getBottom() + 5, w, h);
    stayPutButton_.setBounds(w - 23, 6, kIconSize, kIconSize);
    helpButton_.setBounds(w - 43, 6, kIconSize, kIconSize);
}

void QDGenericPropertiesComponent::handleCommandMessage(int commandId)
{
    // The command carries no state: the setting is read again, so it must already hold its new
    // value when the message is handled.
    if (commandId == QDCommandIds::toggleContextHelp)
        helpButton_.setVisible(showsHelpButtons());
}

// Returns the first matching row or -1, which notify() ignores. An event from a widget that is in
// no row is thus dropped without a check in each listener method.
int32_t QDGenericPropertiesComponent::findRow(const std::function<bool(const QDChoiceInputter&)>& matches) const
{
    for (int32_t i = 0; i < rows_.size(); ++i)
        if (matches(*rows_.itemPtrAt(i)->get()))
            return i;
    return -1;
}

// The second callback argument is 1 while a change is still in progress and 0 once it is final.
// For most rows the value is the caller's tag, and the new setting has to be fetched with the
// getter for that row.
void QDGenericPropertiesComponent::notify(int32_t row, int32_t changing, int64_t value)
{
    if (row < 0 || changeCallback_ == nullptr)
        return;
    changeCallback_(callbackUserData_, changing, row, value, callbackSpare_);
}

void QDGenericPropertiesComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    notify(findRow([&editor](const QDChoiceInputter& r) { return r.textEditor == &editor; }), 0, callbackTag_);
}

// Together with the return key this reports finished edits rather than every keystroke. Pressing
// return and then leaving the field reports twice, even if the text has not changed in between.
void QDGenericPropertiesComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    notify(findRow([&editor](const QDChoiceInputter& r) { return r.textEditor == &editor; }), 0, callbackTag_);
}

void QDGenericPropertiesComponent::buttonClicked(juce::Button* button)
{
    if (button == &stayPutButton_) {
        stayPut_ = stayPutButton_.getToggleState();
        // Releasing the pin hides the sheet at once, and setting it keeps the sheet shown. Neither
        // this button nor the help button reaches the change callback.
        setVisible(stayPut_);
        return;
    }
    if (button == &helpButton_) {
        QDInterfaceLibGlobals::getInstance()->showHelpPage(helpPageKey_);
        return;
    }
    notify(findRow([button](const QDChoiceInputter& r) { return r.toggle == button; }), 0, callbackTag_);
}

void QDGenericPropertiesComponent::sliderValueChanged(juce::Slider* slider)
{
    // Matches either slider kind. During a drag the callback gets 1 for each step; changes made
    // without dragging, such as typed values, get 0.
    notify(findRow([slider](const QDChoiceInputter& r) { return r.realSlider == slider || r.intSlider == slider; }),
           sliderDragging_ ? 1 : 0, callbackTag_);
}

void QDGenericPropertiesComponent::sliderDragStarted(juce::Slider*) { sliderDragging_ = true; }

void QDGenericPropertiesComponent::sliderDragEnded(juce::Slider* slider)
{
    // The flag has to be cleared first, so that this extra report carries 0 and tells the callback
    // that the value is final.
    sliderDragging_ = false;
    sliderValueChanged(slider);
}

void QDGenericPropertiesComponent::comboBoxChanged(juce::ComboBox* comboBox)
{
    notify(findRow([comboBox](const QDChoiceInputter& r) { return r.comboBox == comboBox; }), 0, callbackTag_);
}

void QDGenericPropertiesComponent::labelTextChanged(juce::Label*) {}

void QDGenericPropertiesComponent::dataEditorChanged(QDDataEditor* editor)
{
    notify(findRow([editor](const QDChoiceInputter& r) { return r.dataEditor == editor; }), 0, callbackTag_);
}

void QDGenericPropertiesComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    const int32_t row = findRow([source](const QDChoiceInputter& r) {
        // ColourSelector has several base classes, so its ChangeBroadcaster part may lie at
        // another address than the object itself. The cast compares like with like.
        return r.colourSelector != nullptr && static_cast<juce::ChangeBroadcaster*>(r.colourSelector) == source;
    });
    if (row < 0)
        return;
    const juce::Colour colour = rowAt(row)->colourSelector->getCurrentColour();
    // Packs red into the top byte and alpha into the lowest, unlike JUCE's own ARGB order. Red
    // 255, green 128, blue 0 and alpha 255 give 0xff8000ff. Going through uint32_t keeps the
    // 64-bit value positive when red is 128 or more.
    const uint32_t rgba = (static_cast<uint32_t>(colour.getRed()) << 24)
        | (static_cast<uint32_t>(colour.getGreen()) << 16) | (static_cast<uint32_t>(colour.getBlue()) << 8)
        | colour.getAlpha();
    // A colour row sends the colour itself instead of the tag, and its changes are always marked
    // as in progress, so the callback gets no final report for it.
    notify(row, 1, static_cast<int64_t>(rgba));
}

} // namespace quendra
