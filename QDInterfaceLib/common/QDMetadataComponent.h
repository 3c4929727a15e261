// The editing pane of one shared metadata record (a patch's or a bank's): name, author and tags by
// single-click editing, the description in a text field, the picture by double-click, and the content
// lock through password dialogs. Edits change the shared record in place and then call the owner's
// change callback, which stores the record where it belongs; an action that changes nothing (a
// cancelled or refused lock change) stores nothing.
#pragma once

#include "QDMetaData.h"
#include "QDSmartPtr.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDAppPersistentProps;

class QDMetadataComponent : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener,
                            public juce::Label::Listener {
public:
    using ChangeCallback = void (*)(void* user);

    static constexpr const char* kDefaultAuthorKey = "qd_meta_default_author";
    static constexpr int kMaxImageSide = 400;
    static constexpr int kLockedImage = 39;
    static constexpr int kUnlockedImage = 40;
    static constexpr int kPlaceholderImage = 41;
    static constexpr int kHelpImage = 22;
    static constexpr int kButtonSide = 19; // the buttons' side until their pictures are set

    // settings may be null (no default author is then read or stored).
    explicit QDMetadataComponent(QDAppPersistentProps* settings);
    ~QDMetadataComponent() override;

    void setMetaData(const QDSmartPtr<QDMetaData>& metaData);
    QDSmartPtr<QDMetaData> getMetaData() const { return metaData_; }
    void setEmptyText(const juce::String& text) { emptyText_ = text; }
    void setCommandTarget(juce::Component* target) { commandTarget_ = target; }
    void setChangeCallback(ChangeCallback callback, void* user)
    {
        changeCallback_ = callback;
        changeUser_ = user;
    }
    void setColours(juce::Colour background, juce::Colour text);
    // Bottom edge of the lowest shown field (the description, when shown).
    int getContentBottom() const;
    // Places the pane at the top of the viewport that shows it, as wide as given and as tall as the
    // viewport or its content, whichever is taller; a pane taller than the viewport is made narrower by
    // the scroll bar that then appears.
    void fitToViewport(juce::Viewport& viewport, int width);
    void updateLockState();
    bool hasOwnImage() const { return hasImage_; }

    // Tags as the tag field shows them ("3, 17"), and the parse of such a text (numbers separated by
    // commas or spaces; anything else is dropped).
    static juce::String tagsToText(const QDMetaData& metaData);
    static juce::Array<int> parseTags(const juce::String& text);

    // Children, for the owner's layout and for tests.
    juce::Label& getNameLabel() { return nameLabel_; }
    juce::Label& getAuthorLabel() { return authorLabel_; }
    juce::Label& getTimeLabel() { return timeLabel_; }
    juce::Label& getTagsLabel() { return tagsLabel_; }
    juce::TextEditor& getDescriptionEditor() { return description_; }
    juce::ImageComponent& getImageComponent() { return image_; }
    juce::ImageButton& getLockButton() { return lockButton_; }
    juce::ImageButton& getHelpButton() { return helpButton_; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override { updateLockState(); }
    void handleCommandMessage(int id) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void buttonClicked(juce::Button* button) override;
    void labelTextChanged(juce::Label* label) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override { textEditorFocusLost(editor); }

    // Loads a picture file into the shown record as the double-click does (scaled to at most 400
    // pixels a side); false when nothing is shown, the record is locked or the file is no picture.
    bool loadImageFile(const juce::File& file);

private:
    void lockButtonClicked();
    void setFieldsEditable(bool editable);
    void setButtonImages(juce::ImageButton& button, int imageIndex);
    void placeButtons();
    // Lays the children out again and, inside a viewport, fits the pane to it again.
    void relayout();
    void changed();

    QDAppPersistentProps* settings_;
    juce::ImageComponent image_;
    juce::Label nameLabel_;
    juce::Label authorLabel_;
    juce::Label timeLabel_;
    juce::Label tagsLabel_;
    juce::TextEditor description_;
    juce::ImageButton lockButton_;
    juce::ImageButton helpButton_;
    QDSmartPtr<QDMetaData> metaData_;
    bool hasImage_ = false;
    juce::String emptyText_;
    juce::Component* commandTarget_ = nullptr;
    ChangeCallback changeCallback_ = nullptr;
    void* changeUser_ = nullptr;
    juce::Colour backgroundColour_{juce::Colours::transparentBlack};
    juce::Colour textColour_{juce::Colours::black};
    juce::Font baseFont_;
    juce::Rectangle<int> lastPaintArea_;
    int fitWidth_ = 0; // width last given by fitToViewport; 0 while the pane is sized by its owner alone
};

} // namespace quendra
