// A property sheet that its owner builds row by row at run time: each row is a label with one input
// widget (colour selector, slider array, breakpoint editor, toggle, choice box, text field, integer
// slider, real slider, skewed real slider). The owner adds the rows, sizes the sheet from
// getContentArea, learns of edits through one change callback and reads the values back by row
// index. Above the rows stand a description line, a "Stay put" pin button and a "HELP" button.
//
// The row widgets and their labels are children of `content_`, which the viewport scrolls; the sheet
// deletes them when it goes. Edits reach the callback as (user data, changing, row, value, spare):
// changing is 1 while a slider is dragged or a colour moves, else 0; value is the callback tag, or
// for colour rows the colour as 0xRRGGBBAA. Message thread only.
#pragma once

#include "QDDataEditor.h"
#include "QDFRange.h"
#include "QDIRange.h"
#include "QDSlider.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>

namespace quendra {

class QDAppPersistentProps;

class QDGenericPropertiesComponent : public juce::Component,
                                     public juce::TextEditor::Listener,
                                     public juce::Button::Listener,
                                     public juce::Slider::Listener,
                                     public juce::ComboBox::Listener,
                                     public juce::Label::Listener,
                                     public QDDataEditorListener,
                                     public juce::ChangeListener {
public:
    using ChangeCallback = void (*)(void* userData, int32_t changing, int32_t rowIndex, int64_t value, int64_t spare);

    // One row: exactly one widget pointer is set. The widgets belong to the sheet's content.
    class QDChoiceInputter {
    public:
        virtual ~QDChoiceInputter() = default;
        QDSlider* realSlider = nullptr;
        QDSlider* intSlider = nullptr;
        juce::ComboBox* comboBox = nullptr;
        juce::ToggleButton* toggle = nullptr;
        juce::TextEditor* textEditor = nullptr;
        QDDataEditor* dataEditor = nullptr;
        juce::ColourSelector* colourSelector = nullptr;
        juce::Label* label = nullptr;
        int32_t rowY = 0;
        int32_t rowWidth = 0;
        int32_t rowHeight = 0;
    };

    // Layout numbers: label column, widget column, the gaps between rows while building and after a
    // layout, the title bar and its buttons.
    static constexpr int kLabelX = 10;
    static constexpr int kLabelWidth = 150;
    static constexpr int kWidgetX = 150;
    static constexpr int kColourRowExtraWidth = 25;
    static constexpr int kFirstRowY = 32;
    static constexpr int kBuildRowGap = 5;
    static constexpr int kLayoutRowGap = 2;
    static constexpr int kRightMargin = 12; // widget column width = sheet width - 150 - 12
    static constexpr int kSliderRowHeight = 20;
    static constexpr int kColourRowHeight = 50;
    static constexpr int kNarrowColumn = 100; // a colour row in a narrower column stays 50 high
    static constexpr int kMinContentWidth = 300;
    static constexpr int kIconSize = 18;
    static constexpr int kStayPutNormalImage = 45;
    static constexpr int kStayPutDownImage = 46;
    static constexpr int kHelpImage = 22;
    static constexpr int kDataEditorMaxPoints = 16;
    static constexpr int kSliderArrayCount = 16;

    // A sheet with fully transparent colours and the given description.
    QDGenericPropertiesComponent(QDAppPersistentProps* settings, const juce::String& description);
    // A sheet described "No Description", in light grey, whose "Stay put" button toggles.
    explicit QDGenericPropertiesComponent(QDAppPersistentProps* settings);
    ~QDGenericPropertiesComponent() override;

    // Adders answer the new row's index.
    int32_t addColourInputter(const juce::String& name, juce::Colour colour);
    int32_t addSliderArrayInputter(const juce::String& name, int32_t count, const double* values);
    int32_t addBreakpointInputter(const juce::String& name, int32_t count, const double* points);
    int32_t addToggleInputter(const juce::String& name, bool state);
    int32_t addComboInputter(const juce::String& name, const QDVector<juce::String>& options, int32_t selected);
    int32_t addTextInputter(const juce::String& name, int32_t maximumLength, int32_t lines, const juce::String& text);
    int32_t addIntSliderInputter(const juce::String& name, QDIRange range, int32_t value);
    int32_t addDoubleSliderInputter(const juce::String& name, QDFRange range, double value);
    int32_t addSkewedSliderInputter(const juce::String& name, QDFRange range, double value, double midValue);

    // Values by row; a missing row or a row of another kind answers the default.
    bool getToggleValue(int32_t row) const;
    int32_t getComboIndex(int32_t row) const;
    juce::String getTextValue(int32_t row) const;
    int32_t getIntSliderValue(int32_t row) const;
    double getDoubleSliderValue(int32_t row) const;
    // The data editor's block (count first); null and a size of 0 for no such row.
    const void* getDataValue(int32_t row, int32_t& byteSize) const;

    void setChangeCallback(ChangeCallback callback, void* userData, int64_t tag);
    void setColours(juce::Colour background, juce::Colour title, juce::Colour outline);
    void setDraggable(bool draggable) { draggable_ = draggable; }
    void setHelpPageKey(const juce::String& key);
    void setDescription(const juce::String& text);
    juce::Rectangle<int> getContentArea() const;

    int32_t getRowCount() const { return rows_.size(); }
    const QDChoiceInputter* getRow(int32_t row) const;
    int32_t getNextRowY() const { return nextRowY_; }
    int32_t getWidestRow() const { return widestRow_; }
    bool isStayPut() const { return stayPut_; }
    juce::ImageButton& getStayPutButton() { return stayPutButton_; }
    juce::ImageButton& getHelpButton() { return helpButton_; }
    juce::Label& getDescriptionLabel() { return descriptionLabel_; }
    juce::Component& getContent() { return content_; }
    juce::Viewport& getViewport() { return viewport_; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void labelTextChanged(juce::Label* label) override;
    void dataEditorChanged(QDDataEditor* editor) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    void build(QDAppPersistentProps* settings);
    bool showsHelpButtons() const;
    // Appends the row with its label and widget and gives both their provisional bounds.
    int32_t addRow(const juce::String& name, QDChoiceInputter* row, juce::Component* widget, int width, int height,
                   int widestExtra = 0);
    QDChoiceInputter* rowAt(int32_t row) const;
    int32_t findRow(const std::function<bool(const QDChoiceInputter&)>& matches) const;
    void notify(int32_t row, int32_t changing, int64_t value);

    bool sliderDragging_ = false;
    juce::ImageButton stayPutButton_{"Stay put"};
    bool stayPut_ = false;
    juce::ImageButton helpButton_{"HELP"};
    juce::String helpPageKey_;
    juce::Label descriptionLabel_;
    juce::String description_;
    QDVector<QDSmartPtr<QDChoiceInputter>> rows_;
    juce::Component content_;
    juce::Viewport viewport_;
    int32_t dragOffsetX_ = 0;
    int32_t dragOffsetY_ = 0;
    bool draggable_ = false;
    ChangeCallback changeCallback_ = nullptr;
    void* callbackUserData_ = nullptr;
    int64_t callbackTag_ = 0;
    int64_t callbackSpare_ = 0;
    int32_t nextRowY_ = kFirstRowY;
    int32_t widestRow_ = 0;
    juce::Colour backgroundColour_;
    juce::Colour titleColour_;
    juce::Colour outlineColour_;
    QDAppPersistentProps* settings_ = nullptr;
};

} // namespace quendra
