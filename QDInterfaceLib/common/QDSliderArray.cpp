/*
 * Edits a row of values with the mouse or a text field. Pointer positions become an index and a
 * value, and the result is stored in values_, from which paint and getData read. selected_ links
 * the parts: a press sets it, drags and typed text act on it, and -1 stands for no selection.
 */
#include "QDSliderArray.h"

#include "QDCommandIds.h"

#include <cmath>
#include <cstring>

namespace quendra {

namespace {

double unitLimited(double value)
{
    // NaN fails both comparisons below and would otherwise pass through unchanged.
    if (std::isnan(value))
        return 0.0;
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

} // namespace

QDSliderArray::QDSliderArray(int32_t count) : count_(count < 0 ? 0 : count)
{
    values_.setDefaultItem(0.0);
    values_.setSize(count_);
    valueLabel_.setColour(juce::Label::backgroundColourId, juce::Colour(kFieldColour));
    valueLabel_.addListener(this);
    // The field stays read-only until a press selects a slider.
    valueLabel_.setEditable(false, false, false);
    addAndMakeVisible(valueLabel_);
}

QDSliderArray::~QDSliderArray() { valueLabel_.removeListener(this); }

void QDSliderArray::setData(const void* data, uint32_t byteSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Whole doubles only: 20 bytes give two values and the last four are ignored. Null data sets
    // nothing but still asks for a repaint.
    const uint32_t n = data == nullptr ? 0 : byteSize / sizeof(double);
    for (uint32_t i = 0; i < n; ++i) {
        double value = 0.0;
        std::memcpy(&value, bytes + static_cast<size_t>(i) * sizeof(double), sizeof value);
        values_.setItem(static_cast<int32_t>(i), value);
    }
    postCommandMessage(QDCommandIds::repaintView);
}

const void* QDSliderArray::getData(int32_t& byteSize)
{
    byteSize = 4 + 8 * count_;
    // The block is kept between calls and replaced only when the size differs. The answered
    // pointer points into it, so a later call can overwrite what an earlier caller was given.
    if (dataBlock_.isEmpty() || dataBlock_->getLength() != byteSize) {
        dataBlock_ = QDSmartPtr<QDDataBlock>(new QDDataBlock(byteSize));
        dataBlock_->setLengthAndGetData(byteSize);
    }
    uint8_t* out = dataBlock_->setLengthAndGetData(byteSize);
    std::memcpy(out, &count_, sizeof count_);
    for (int32_t i = 0; i < count_; ++i) {
        const double value = values_.itemAt(i);
        // The values start at offset 4, where a double may be misaligned, hence the byte copy.
        std::memcpy(out + 4 + static_cast<size_t>(i) * sizeof(double), &value, sizeof value);
    }
    return out;
}

void QDSliderArray::resized()
{
    valueLabel_.setBounds(0, getHeight() - kValueFieldHeight, getWidth(), kValueFieldHeight);
    sliderAreaHeight_ = getHeight() - kValueFieldHeight;
    QDDataEditor::resized();
}

int32_t QDSliderArray::sliderIndexAt(int x) const
{
    if (count_ <= 0 || getWidth() <= 0)
        return -1;
    // Width 200 with 4 sliders gives 50 pixels each: x = 120 answers 2, and x = 200 answers 4,
    // which inside() rejects.
    const float sliderWidth = static_cast<float>(getWidth()) / static_cast<float>(count_);
    const float index = static_cast<float>(x) / sliderWidth;
    // Far outside the array the index is merely "outside": keep it within int range.
    if (!(index > -1.0e6f && index < 1.0e6f))
        return index < 0.0f ? -1 : count_;
    return static_cast<int32_t>(index);
}

// Height 120 and y = 30 give 0.75. A pointer above the top gives more than 1 and one below the
// bottom less than 0, so the result needs limiting.
double QDSliderArray::valueAt(int y) const
{
    const int h = getHeight();
    return h > 0 ? static_cast<double>(h - y) / h : 0.0;
}

void QDSliderArray::mouseDown(const juce::MouseEvent& event)
{
    const int32_t index = sliderIndexAt(event.x);
    selected_ = inside(index) ? index : -1;
    if (selected_ >= 0) {
        valueLabel_.setColour(juce::Label::backgroundColourId, juce::Colour(kSelectedFieldColour));
        valueLabel_.setEditable(true, false, false);
        // Set without notification, or the label would call labelTextChanged as if the user had
        // typed.
        valueLabel_.setText(juce::String(values_.itemAt(selected_)), juce::dontSendNotification);
        if (event.mods.isCommandDown())
            values_.setItem(selected_, unitLimited(valueAt(event.y)));
    } else {
        valueLabel_.setColour(juce::Label::backgroundColourId, juce::Colour(kFieldColour));
        valueLabel_.setEditable(false, false, false);
        valueLabel_.setText({}, juce::dontSendNotification);
    }
    refreshDisplay();
    announceEdit();
}

void QDSliderArray::mouseDrag(const juce::MouseEvent& event)
{
    const double v = valueAt(event.y);
    if (event.mods.isCommandDown()) {
        const int32_t index = sliderIndexAt(event.x);
        // A sweep that has left the array changes nothing: no slot outside it is ever written.
        if (!inside(index))
            return;
        selected_ = index;
        values_.setItem(selected_, v);
        announceEdit();
    } else {
        fine_ = event.mods.isShiftDown();
    }
    if (!inside(selected_))
        return;
    double d = v;
    // A fine drag from 0.5 with the pointer at 0.9 moves to about 0.504. After a sweep the stored
    // value already equals v, so a fine_ kept from an earlier drag changes nothing.
    if (fine_) {
        const double current = values_.itemAt(selected_);
        d = current + (d - current) * static_cast<double>(kFineFactor);
    }
    d = unitLimited(d);
    values_.setItem(selected_, d);
    valueLabel_.setText(juce::String(d), juce::dontSendNotification);
    refreshDisplay();
    announceEdit();
}

void QDSliderArray::mouseUp(const juce::MouseEvent&) {}

// Adds a drag to the press, so a double click sets the value at the pointer, where a plain press
// only selects.
void QDSliderArray::mouseDoubleClick(const juce::MouseEvent& event)
{
    mouseDown(event);
    mouseDrag(event);
}

void QDSliderArray::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000));
    if (count_ <= 0)
        return;
    // Width 201 with 4 sliders gives bars 49 wide starting at 1, 51, 101 and 151, one pixel apart.
    const float barWidth = static_cast<float>(getWidth() - 1) / static_cast<float>(count_) - 1.0f;
    const int travel = sliderAreaHeight_ - kHandleHeight;
    float x = 1.0f;
    for (int32_t i = 0; i < count_; ++i) {
        g.setColour(juce::Colour(kSlotColour));
        g.fillRect(x, 0.0f, barWidth, static_cast<float>(sliderAreaHeight_));
        // setData stores values as they come, so they are limited here before they become a handle
        // position.
        const double u = unitLimited(values_.itemAt(i));
        const int top = static_cast<int>((1.0 - u) * travel) + kHandleHeight / 2;
        g.setColour(juce::Colour(i == selected_ ? kSelectedHandleColour : kHandleColour));
        g.fillRect(x, static_cast<float>(top), barWidth, static_cast<float>(kHandleHeight));
        x += barWidth + 1.0f;
    }
}

void QDSliderArray::labelTextChanged(juce::Label* label)
{
    if (label != &valueLabel_ || !inside(selected_))
        return;
    // A typed 1.5 ends up as 1 and an empty field as 0; the limited value is then written back to
    // the field.
    const float typed = static_cast<float>(valueLabel_.getText().getDoubleValue());
    const float x = static_cast<float>(unitLimited(static_cast<double>(typed)));
    values_.setItem(selected_, static_cast<double>(x));
    valueLabel_.setText(juce::String(x), juce::dontSendNotification);
    refreshDisplay();
    triggerAsyncUpdate();
}

void QDSliderArray::editorShown(juce::Label*, juce::TextEditor& editor)
{
    editor.setInputRestrictions(kMaxTypedCharacters, ".0123456789");
}

void QDSliderArray::editorHidden(juce::Label*, juce::TextEditor&) {}

} // namespace quendra
