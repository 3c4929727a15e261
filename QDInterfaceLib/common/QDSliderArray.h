// A fixed number of values in 0 ... 1 drawn as a row of vertical sliders with a value field below them.
// A press selects the slider under the pointer and a drag sets its value (Shift: each drag event moves
// the value a hundredth of the way towards the pointer); with Ctrl (command) a drag sweeps across the
// sliders and sets each one under the pointer; the selected value can also be typed into the field.
//
// Blocks: setData takes byteSize / 8 doubles in machine order, no header; getData answers an int32
// count followed by `count` doubles (4 + 8 x count bytes).
#pragma once

#include "QDDataBlock.h"
#include "QDDataEditor.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

namespace quendra {

class QDSliderArray : public QDDataEditor, public juce::Label::Listener {
public:
    static constexpr int kValueFieldHeight = 20;
    static constexpr int kHandleHeight = 8;
    static constexpr int kMaxTypedCharacters = 8;
    static constexpr float kFineFactor = 0.01f;
    static constexpr juce::uint32 kFieldColour = 0xff969696;
    static constexpr juce::uint32 kSelectedFieldColour = 0xff00ff00;
    static constexpr juce::uint32 kSlotColour = 0xff404040;
    static constexpr juce::uint32 kHandleColour = 0xffffffff;
    static constexpr juce::uint32 kSelectedHandleColour = 0xff00ff00;

    explicit QDSliderArray(int32_t count);
    ~QDSliderArray() override;

    void setData(const void* data, uint32_t byteSize) override;
    const void* getData(int32_t& byteSize) override;

    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    void labelTextChanged(juce::Label* label) override;
    void editorShown(juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden(juce::Label* label, juce::TextEditor& editor) override;

    int32_t getCount() const { return count_; }
    int32_t getSelected() const { return selected_; }
    int32_t getSliderAreaHeight() const { return sliderAreaHeight_; }
    bool isFine() const { return fine_; }
    double getValue(int32_t index) const { return values_.itemAt(index); }
    juce::Label& getValueLabel() { return valueLabel_; }
    // The slider under a horizontal pixel position; may lie outside 0 ... count - 1.
    int32_t sliderIndexAt(int x) const;

private:
    bool inside(int32_t index) const { return index >= 0 && index < count_; }
    double valueAt(int y) const; // the value under a vertical pixel position, over the full height

    int32_t count_;
    int32_t selected_ = -1;
    int32_t sliderAreaHeight_ = 0;
    bool fine_ = false;
    juce::Label valueLabel_;
    QDVector<double> values_;
    QDSmartPtr<QDDataBlock> dataBlock_;
};

} // namespace quendra
